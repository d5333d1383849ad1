/* DOT grammar: the subset of the DOT language that the layout component writes back. No error recovery: the
   first unexpected token ends the read. The actions live in DotParser (dot_parser.cpp). */

%code requires {
#include "plx/dot_lexer.h"
#include "plx/dot_parser.h"

namespace plx {
class AttribList;
}
}

%code top {
/* The value stack starts at 200 entries and doubles up to 10000; deeper nesting is "parser stack overflow". */
#define YYINITDEPTH 200
#define YYMAXDEPTH 10000
}

%code {
#include "plx/attrib_list.h"
#include "plx/dot_lexer.h"

int plx_dot_lex(PLX_DOT_STYPE* value, plx::DotParser& parser);
void plx_dot_error(plx::DotParser& parser, const char* message);
}

%define api.prefix {plx_dot_}
%define api.pure full
/* Reduce only on a lookahead the grammar allows, so a wrong token stops the read before any action of a
   statement it cannot finish (an empty subgraph would otherwise be made in front of it). */
%define lr.default-reduction accepting
%param {plx::DotParser& parser}

%union {
    plx::DotText text;
    int number;
    plx::AttribList* attribs;
    plx::NodePort nodePort;
    plx::SubgraphValue* members;
    plx::EndpointList* endpoints;
}

%token T_SUBGRAPH 258 T_STRICT 259 T_DIGRAPH 260 T_GRAPH 261 T_NODE 262 T_EDGE 263 T_EDGEOP 264
%token <text> T_ID 265 T_NUMBER 266 T_QSTRING 267 T_HTML 268

%type <number> optStrict graphType attrType
%type <text> id qstring optName optPort subgraphHeader
%type <attribs> attrList optAttrList aList optAList
%type <nodePort> nodeId
%type <endpoints> endpoint edgeRHS optEdgeRHS
%type <members> subgraph

%destructor { delete $$; } <attribs> <endpoints> <members>

%expect 0
%start graph

%%

graph       : optStrict graphType optName { parser.StartGraph($1, $2, $3); } '{' stmtList '}'
            ;
optStrict   : T_STRICT                              { $$ = 1; }
            | %empty                                { $$ = 0; }
            ;
graphType   : T_DIGRAPH                             { $$ = 1; }
            | T_GRAPH                               { $$ = 2; }
            ;
optName     : id
            | %empty                                { $$ = parser.EmptyText(); }
            ;
id          : T_ID | T_NUMBER | qstring | T_HTML
            ;
/* Quoted strings joined by "+" are one string, as Graphviz reads them. */
qstring     : T_QSTRING
            | qstring '+' T_QSTRING                 { $$ = parser.Join($1, $3); }
            ;
stmtList    : stmtList stmt optSemi
            | %empty
            ;
optSemi     : ';'
            | %empty
            ;
stmt        : attrStmt
            | nodeStmt
            | edgeStmt
            | subgraph                              { delete $1; }
            | id '=' id                             { parser.SetAttribute($1, $3); }
            ;
attrStmt    : attrType attrList                     { parser.AttrStatement($1, $2); }
            ;
attrType    : T_GRAPH                               { $$ = 1; }
            | T_NODE                                { $$ = 2; }
            | T_EDGE                                { $$ = 3; }
            ;
attrList    : '[' optAList ']' optAttrList          { $$ = parser.JoinGroups($2, $4); }
            ;
optAttrList : attrList
            | %empty                                { $$ = nullptr; }
            ;
aList       : id '=' id optSep optAList             { $$ = parser.Assign($1, $3, $5); }
            ;
optAList    : aList
            | %empty                                { $$ = nullptr; }
            ;
optSep      : ','
            | ';'
            | %empty
            ;
nodeStmt    : nodeId optAttrList                    { parser.NodeStatement($1, $2); }
            ;
nodeId      : id optPort                            { $$ = parser.NodeId($1, $2); }
            ;
optPort     : ':' id                                { $$ = $2; }
            | ':' id ':' id                         { $$ = parser.JoinPort($2, $4); }
            | %empty                                { $$ = parser.EmptyText(); }
            ;
edgeStmt    : endpoint edgeRHS optAttrList          { parser.EdgeStatement($1, $2, $3); }
            ;
endpoint    : nodeId                                { $$ = parser.Endpoint($1); }
            | subgraph                              { $$ = parser.Endpoint($1); }
            ;
edgeRHS     : T_EDGEOP endpoint optEdgeRHS          { $$ = parser.Chain($2, $3); }
            ;
optEdgeRHS  : edgeRHS
            | %empty                                { $$ = nullptr; }
            ;
subgraph    : subgraphHeader { parser.StartSubgraph($1); } '{' stmtList '}'
                                                    { $$ = parser.EndSubgraph(); }
            ;
subgraphHeader : T_SUBGRAPH id                      { $$ = $2; }
            | T_SUBGRAPH                            { $$ = parser.EmptyText(); }
            | %empty                                { $$ = parser.EmptyText(); }
            ;

%%

static_assert(T_SUBGRAPH == plx::T_SUBGRAPH && T_QSTRING == plx::T_QSTRING, "scanner and parser token codes differ");

int plx_dot_lex(PLX_DOT_STYPE* value, plx::DotParser& parser) {
    const int token = parser.Lex(value->text);
    // The error token makes the parser give up without a message of its own: the scanner wrote one.
    return token < 0 ? PLX_DOT_error : token;
}

void plx_dot_error(plx::DotParser& parser, const char* message) { parser.ReportError(message); }
