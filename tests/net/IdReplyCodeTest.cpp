#include <gtest/gtest.h>

#include <string>

#include "net/IdTCPConnection.h"

namespace {

// The line layer's own classification of a reply, which the plain session of TIdPOP3 (greeting, USER, PASS, STAT,
// DELE) keeps byte for byte: three characters decide, so "+OKAY" counts as +OK here. Every other reader of a POP3
// reply goes by TPop3Status, where "+OKAY" is no reply at all (Pop3ReplyTableTest).
TEST(ReplyCodeOfTest, ClassifiesTheLineByItsFirstCharacters) {
    struct TCase {
        const char* Line;
        int16_t Code;
    };
    const TCase cases[] = {
        {"+OK", 1},          {"+OK POP3 ready", 1},
        {"+ok", 1},          {"+Ok 2 320", 1},
        {"+OKAY", 1},        {"-ERR", 0},
        {"-err no such", 0}, {"-ErR", 0},
        {"-ER", 0},          {"001", 1},
        {"+1", 1},           {"1", 1},
        {"1 ok", 0},         {"+10 x", 10},
        {"250 done", 250},   {"550-more", 550},
        {"-12 x", -12},      {"$7F", 127},
        {"x10", 16},         {"0x1", 1},
        {"abc", 0},          {"", 0},
        {"+O", 0},           {"12a", 0},
        {"1a", 0},           {"OK", 0},
        {"999", 999},
    };
    for (const TCase& c : cases) {
        EXPECT_EQ(TIdTCPConnection::ReplyCodeOf(c.Line), c.Code) << "'" << c.Line << "'";
    }
}

}  // namespace
