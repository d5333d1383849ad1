#pragma once

// QScintilla's headers use Qt's keyword macros, which this program turns off because Python's headers name a
// field "slots"; they get them for as long as they are read. Include QScintilla through this header only.
#define signals Q_SIGNALS
#define slots Q_SLOTS
#include <Qsci/qscicommand.h>
#include <Qsci/qscicommandset.h>
#include <Qsci/qscilexercustom.h>
#include <Qsci/qsciscintilla.h>
#undef slots
#undef signals
