#include "network/edge.h"

#include "network/token_reader.h"

cNetworkEdge::cNetworkEdge() : m_destination(UniqueId::Generate()) {}

bool cNetworkEdge::Read(std::istream& in) {
    return wpn::ExpectTag(in, "<networkedge>") && wpn::ExpectTag(in, "<destination>") &&
           wpn::ReadUniqueId(in, m_destination) && wpn::ExpectTag(in, "</destination>") &&
           wpn::ExpectTag(in, "<costmodifier>") && wpn::ReadFloat(in, m_costModifier) &&
           wpn::ExpectTag(in, "</costmodifier>") && wpn::ExpectTag(in, "<open>") &&
           wpn::ReadFlag(in, m_open) && wpn::ExpectTag(in, "</open>") && wpn::ExpectTag(in, "</networkedge>");
}
