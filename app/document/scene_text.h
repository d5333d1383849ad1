#pragma once

#include <QString>

class CTrellwickDoc;
class cEntity;
class cSquadEntity;
struct Vector3;

// How the window names the things of the scene, the same way in the status bar, the tooltips and the
// inspector.

// "Squad Leader", "Squad Member 2" (members by their place in the squad, from 1), else "Squad Entity" or
// "Entity".
QString EntityName(const CTrellwickDoc& document, const cEntity& entity);
// "Squad Member", "Squad Leader" or "Unknown", as the squad tree labels its entities.
QString EntityKind(const cEntity& entity);
// The current state's name; "no state machine" or "not started" when there is none to name.
QString CurrentStateName(const cSquadEntity& entity);
// "(12.345, 6.789)": a position on the ground, three decimals.
QString FormatPoint(const Vector3& point);
