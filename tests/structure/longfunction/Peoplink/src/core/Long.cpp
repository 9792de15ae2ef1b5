// A fixture for check_functions.py: two functions over the limit (the
// constructor and tooLong), one at it, and constructs that hold braces
// without being long functions.
#include "Long.h"

// Expands to two opening braces with no closing ones. A brace counter that also read directives
// would sit two levels too deep for everything below.
#define ROST_BRACES { {

namespace {

// A table at namespace scope is data, however long.
const int kTable[] = {
    0,
    1,
    2,
    3,
    4,
    5,
    6,
    7,
    8,
    9,
    10,
    11,
    12,
    13,
    14,
    15,
    16,
    17,
    18,
    19,
    20,
    21,
    22,
    23,
    24,
    25,
    26,
    27,
    28,
    29,
    30,
    31,
    32,
    33,
    34,
    35,
    36,
    37,
    38,
    39,
    40,
    41,
    42,
    43,
    44,
    45,
    46,
    47,
    48,
    49,
    50,
    51,
    52,
    53,
    54,
    55,
    56,
    57,
    58,
    59,
    60,
    61,
    62,
    63,
    64,
    65,
    66,
    67,
    68,
    69,
    70,
    71,
    72,
    73,
    74,
    75,
    76,
    77,
    78,
    79,
    80,
    81,
    82,
    83,
    84,
    85,
    86,
    87,
    88,
    89,
};

// A brace block that is a function body yet ends in "};" like the table above. It captures
// nothing, so it depends on its argument alone: kLambda(4) gives 5.
const auto kLambda = [](int x) {
    return x + 1;
};

} // namespace

// The class as a whole is longer than either free function at the end, yet it is no function: only
// the bodies nested one level inside it are to be measured, each on its own.
class Holder
{
    Q_OBJECT
    Q_ENUM(Mode)
public:
    // These braces hold enumerators, so a type nested in a class must not be taken for a method
    // body.
    enum class Mode { A, B };
    // Members initialised with braces are not the constructor's body.
    Holder() : m_a{1}, m_b(2)
    {
        // The steps add 0 through 85, which is 3655, to the initial 2, so m_b ends at 3657. What
        // matters is the number of lines: from its signature to its closing brace the constructor
        // spans 89, which keeps it over the limit.
        m_b += 0;
        m_b += 1;
        m_b += 2;
        m_b += 3;
        m_b += 4;
        m_b += 5;
        m_b += 6;
        m_b += 7;
        m_b += 8;
        m_b += 9;
        m_b += 10;
        m_b += 11;
        m_b += 12;
        m_b += 13;
        m_b += 14;
        m_b += 15;
        m_b += 16;
        m_b += 17;
        m_b += 18;
        m_b += 19;
        m_b += 20;
        m_b += 21;
        m_b += 22;
        m_b += 23;
        m_b += 24;
        m_b += 25;
        m_b += 26;
        m_b += 27;
        m_b += 28;
        m_b += 29;
        m_b += 30;
        m_b += 31;
        m_b += 32;
        m_b += 33;
        m_b += 34;
        m_b += 35;
        m_b += 36;
        m_b += 37;
        m_b += 38;
        m_b += 39;
        m_b += 40;
        m_b += 41;
        m_b += 42;
        m_b += 43;
        m_b += 44;
        m_b += 45;
        m_b += 46;
        m_b += 47;
        m_b += 48;
        m_b += 49;
        m_b += 50;
        m_b += 51;
        m_b += 52;
        m_b += 53;
        m_b += 54;
        m_b += 55;
        m_b += 56;
        m_b += 57;
        m_b += 58;
        m_b += 59;
        m_b += 60;
        m_b += 61;
        m_b += 62;
        m_b += 63;
        m_b += 64;
        m_b += 65;
        m_b += 66;
        m_b += 67;
        m_b += 68;
        m_b += 69;
        m_b += 70;
        m_b += 71;
        m_b += 72;
        m_b += 73;
        m_b += 74;
        m_b += 75;
        m_b += 76;
        m_b += 77;
        m_b += 78;
        m_b += 79;
        m_b += 80;
        m_b += 81;
        m_b += 82;
        m_b += 83;
        m_b += 84;
        m_b += 85;
    }
    // The body opens and closes on one line, so the brace depth is the same before and after it.
    // It returns 1 for a newly built Holder.
    int inlineOne() const { return m_a; }

private:
    // Members are initialised in the order declared here, not in the order of the initialiser
    // list; keep the two alike.
    int m_a;
    int m_b;
};

// Returns a pointer to a string literal, which lives as long as the program, so the caller must
// not free it. The body opens more braces in text than it closes, and only the real pair may
// count.
const char* text()
{
    // Braces in a comment: { { {
    const char* raw = R"(a raw string with braces: { { {)";
    // Two opening braces inside an ordinary literal, where, unlike in the raw string above, a
    // backslash would start an escape.
    const char* plain = "and a plain one: { {";
    // A brace as a character literal needs its own handling, apart from strings. The cast to void
    // below keeps the compiler from warning of an unused variable.
    const char quote = '{';
    (void)quote;
    // A literal's address is never null, so the raw string is what comes back.
    return raw ? raw : plain;
}

// Spans exactly 80 lines from signature to closing brace, the longest that still passes. One more
// line, even a blank or a comment if those are counted, would turn it into a second tooLong.
int atLimit(int total)
{
    total += 0;
    total += 1;
    total += 2;
    total += 3;
    total += 4;
    total += 5;
    total += 6;
    total += 7;
    total += 8;
    total += 9;
    total += 10;
    total += 11;
    total += 12;
    total += 13;
    total += 14;
    total += 15;
    total += 16;
    total += 17;
    total += 18;
    total += 19;
    total += 20;
    total += 21;
    total += 22;
    total += 23;
    total += 24;
    total += 25;
    total += 26;
    total += 27;
    total += 28;
    total += 29;
    total += 30;
    total += 31;
    total += 32;
    total += 33;
    total += 34;
    total += 35;
    total += 36;
    total += 37;
    total += 38;
    total += 39;
    total += 40;
    total += 41;
    total += 42;
    total += 43;
    total += 44;
    total += 45;
    total += 46;
    total += 47;
    total += 48;
    total += 49;
    total += 50;
    total += 51;
    total += 52;
    total += 53;
    total += 54;
    total += 55;
    total += 56;
    total += 57;
    total += 58;
    total += 59;
    total += 60;
    total += 61;
    total += 62;
    total += 63;
    total += 64;
    total += 65;
    total += 66;
    total += 67;
    total += 68;
    total += 69;
    total += 70;
    total += 71;
    total += 72;
    total += 73;
    total += 74;
    total += 75;
    // The steps add 0 through 75, 2850 in all: atLimit(0) gives 2850 and atLimit(10) gives 2860.
    return total;
}

// The same shape as atLimit with one more step, so it spans 81 lines. Keep the two exactly one
// line apart, or the pair no longer pins down the boundary.
int tooLong(int total)
{
    total += 0;
    total += 1;
    total += 2;
    total += 3;
    total += 4;
    total += 5;
    total += 6;
    total += 7;
    total += 8;
    total += 9;
    total += 10;
    total += 11;
    total += 12;
    total += 13;
    total += 14;
    total += 15;
    total += 16;
    total += 17;
    total += 18;
    total += 19;
    total += 20;
    total += 21;
    total += 22;
    total += 23;
    total += 24;
    total += 25;
    total += 26;
    total += 27;
    total += 28;
    total += 29;
    total += 30;
    total += 31;
    total += 32;
    total += 33;
    total += 34;
    total += 35;
    total += 36;
    total += 37;
    total += 38;
    total += 39;
    total += 40;
    total += 41;
    total += 42;
    total += 43;
    total += 44;
    total += 45;
    total += 46;
    total += 47;
    total += 48;
    total += 49;
    total += 50;
    total += 51;
    total += 52;
    total += 53;
    total += 54;
    total += 55;
    total += 56;
    total += 57;
    total += 58;
    total += 59;
    total += 60;
    total += 61;
    total += 62;
    total += 63;
    total += 64;
    total += 65;
    total += 66;
    total += 67;
    total += 68;
    total += 69;
    total += 70;
    total += 71;
    total += 72;
    total += 73;
    total += 74;
    total += 75;
    total += 76;
    // The extra step adds 76, so tooLong(0) gives 2926 where atLimit(0) gives 2850.
    return total;
}
