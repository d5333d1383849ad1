#pragma once

#include <QIcon>

// Toolbar buttons of the simulation commands, drawn at the toolbar's 16 x 15.
QIcon PauseButtonIcon();
QIcon ResumeButtonIcon();
QIcon StepButtonIcon();
