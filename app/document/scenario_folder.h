#pragma once

#include <string>

#include "app/document/trellwick_doc.h"

// A scenario folder holds a network and the squad's two machines: SquadLeader.stm and SquadMember.stm, and one
// .wpn file (with several, the one called scenario.wpn, else demo.wpn).
inline constexpr const char* kScenarioNetworkName = "scenario.wpn";
inline constexpr const char* kLeaderMachineName = "SquadLeader.stm";
inline constexpr const char* kMemberMachineName = "SquadMember.stm";

struct ScenarioFolder {
    CTrellwickDoc::ScenarioFiles files;  // absolute paths
    std::string error;                   // why the folder is no scenario; empty when it is
};

// The files of the scenario in `folder`, or why there is none ("holds no SquadMember.stm").
ScenarioFolder FindScenarioInFolder(const std::string& folder);

// Makes `folder` (it must not exist, or be empty) a new scenario from the templates installed with the
// program. Empty on success, otherwise why nothing usable was made.
std::string CreateScenarioFolder(const std::string& folder);
