/*
 * Shared helpers for tests of the DOT reader: they feed it text, capture what it reports, and turn
 * the resulting graph into strings that are easy to compare. Names come from the "_plx_id"
 * attribute throughout, so the dump and the lookups agree on what an object is called.
 */
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "plx/dot_reader.h"
#include "plx/graph.h"

namespace plx::test {

struct ReadResult {
    bool accepted;
    std::string errors;  // what the read wrote to the standard error stream
};

// The capture must start before the read and be collected after it. Googletest allows one stderr
// capture at a time, so callers must not have one open.
inline ReadResult ReadText(const std::string& text, Graph& graph) {
    std::istringstream input(text);
    testing::internal::CaptureStderr();
    const bool accepted = ReadDot(input, graph);
    return {accepted, testing::internal::GetCapturedStderr()};
}

// Binary mode keeps line ends byte for byte. A file that cannot be opened gives an empty string
// and no error, so a test that needs the content has to check for that.
inline std::string LoadFixture(const std::string& name) {
    std::ifstream file(std::string(TRELLWICK_TEST_DATA_DIR) + "/plx/" + name, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// The "-" for null lets a missing parent or edge end appear in a dump instead of crashing it.
inline std::string IdOf(const Object* object) {
    return object == nullptr ? "-" : object->GetAttributes().Get("_plx_id");
}

// "{k=v,...}" of a list, leaving out the name, or "" when nothing else is there.
inline std::string AttributesOf(const AttribList& list) {
    std::string text;
    for (const auto& [key, value] : list) {
        if (key != "_plx_id") {
            // The first pair kept writes the opening brace and later ones a comma, so text stays
            // empty exactly when nothing was kept: color=red and shape=box give
            // {color=red,shape=box}.
            text += (text.empty() ? "{" : ",") + key + "=" + value;
        }
    }
    return text.empty() ? text : text + "}";
}

// The whole graph in one line: subgraphs "S name<parent>{own}", nodes "N name<parent>{own}" and edges
// "E tail->head{own}", each in creation order.
inline std::string Dump(const Graph& graph) {
    // With no other attributes, a root g holding a -> b gives "Sg;Na<g>;Nb<g>;Ea->b;".
    std::string text;
    for (const Subgraph* subgraph : graph.GetSubgraphs()) {
        text += "S" + IdOf(subgraph);
        if (subgraph != graph.GetRoot()) {
            text += "<" + IdOf(subgraph->GetParent()) + ">";
        }
        text += AttributesOf(subgraph->GetAttributes()) + ";";
    }
    for (const Node* node : graph.GetNodes()) {
        text += "N" + IdOf(node) + "<" + IdOf(node->GetParent()) + ">" + AttributesOf(node->GetAttributes()) +
                ";";
    }
    for (const Edge* edge : graph.GetEdges()) {
        text += "E" + IdOf(edge->GetTail()) + "->" + IdOf(edge->GetHead()) +
                AttributesOf(edge->GetAttributes()) + ";";
    }
    return text;
}

// Returns the first match in list order, or null when no node has the id.
inline const Node* FindNode(const Graph& graph, const std::string& id) {
    for (const Node* node : graph.GetNodes()) {
        if (IdOf(node) == id) {
            return node;
        }
    }
    return nullptr;
}

// The list includes the root, so the root's own id finds it too.
inline const Subgraph* FindSubgraph(const Graph& graph, const std::string& id) {
    for (const Subgraph* subgraph : graph.GetSubgraphs()) {
        if (IdOf(subgraph) == id) {
            return subgraph;
        }
    }
    return nullptr;
}

}  // namespace plx::test
