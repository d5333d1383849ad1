#include "network/edge.h"

#include "network/token_reader.h"

cNetworkEdge::cNetworkEdge() : m_destination(UniqueId::Generate()) {}

bool cNetworkEdge::Read(std::istream& in) {
    // One item, after which the caller reads on from the stream: nothing is taken ahead.
    wpn::TokenReader reader(in, wpn::TokenReader::OneToken{});
    return Read(reader);
}

bool cNetworkEdge::Read(wpn::TokenReader& in) {
    return in.ExpectTag("<networkedge>") && in.ExpectTag("<destination>") && in.ReadUniqueId(m_destination) &&
           in.ExpectTag("</destination>") && in.ExpectTag("<costmodifier>") && in.ReadFloat(m_costModifier) &&
           in.ExpectTag("</costmodifier>") && in.ExpectTag("<open>") && in.ReadFlag(m_open) &&
           in.ExpectTag("</open>") && in.ExpectTag("</networkedge>");
}
