// Which column of a call stack holds which item, and the rows the view shows.
#include "dialog/CallStackTable.h"

#include <gtest/gtest.h>

#include "DialogTestText.h"
#include "ViewTableText.h"
#include "dialog/ColumnList.h"

namespace {

// Wraps the text in a TSectionLayout, with its second argument false, and returns the column index
// that FindStackRoles gives each role. A role that is not found gets -1, as the test at 48 checks.
TStackRoles RolesOf(std::u16string_view text)
{
    return FindStackRoles(TSectionLayout(text, false));
}

// The stack tracer's layout with every column: relative address, module, unit, right-aligned
// line, relative line, function; a frame of a host that nothing names ends after its module.
const UnicodeString FullStack = Lines({
    u"00401a2c +1c  Conduvex.dll ScComPort.cpp 120 +4  TScComPort::Open",
    u"00401b00 +200 Conduvex.dll Main.cpp        9 +12 main",
    u"7c80b713 +37  kernel32.dll                       BaseProcessStart",
    u"00402c10 +3f  host.exe",
});

TEST(StackRolesTest, EveryColumnOfTheTracersLayout)
{
    // Column 0, the address, has no role entry, so the six roles run from 1 to 6 in the order
    // relative address, module, unit, line, relative line, function. The table puts the address
    // column first, which gives seven captions for six roles.
    EXPECT_EQ(RolesOf(FullStack), (TStackRoles{1, 2, 3, 4, 5, 6}));
    const TViewTable table = BuildCallStackTable(FullStack);
    EXPECT_EQ(Captions(table),
              (std::vector<std::string>{"ADDRESS", "REL.", "module", "unit", "line", "rel.", "function"}));
    // Column 4 of the table is the line column. Its numbers are right-aligned in the text (the 9
    // under 120 in FullStack), and the table keeps that alignment.
    EXPECT_TRUE(table.columns[4].rightAligned);
    EXPECT_EQ(Row(table, 0),
              (std::vector<std::string>{"00401a2c", "+1c", "Conduvex.dll", "ScComPort.cpp", "120", "+4", "TScComPort::Open"}));
    // A frame with no unit, line or relative line gets empty cells in those columns rather than
    // shifting left, so BaseProcessStart still lands under function.
    EXPECT_EQ(Row(table, 2),
              (std::vector<std::string>{"7c80b713", "+37", "kernel32.dll", "", "", "", "BaseProcessStart"}));
    // A frame that ends after its module gets empty cells in every later column, the function
    // included.
    EXPECT_EQ(Row(table, 3), (std::vector<std::string>{"00402c10", "+3f", "host.exe", "", "", "", ""}));
}

TEST(StackRolesTest, NoRelativeAddressUnlessEveryLineHasAPlusAndHexDigits)
{
    const UnicodeString text = Lines({
        u"00401a2c +1c  app.exe Unit1 12 Foo",
        u"00401b00 +2g  app.exe Unit2 34 Bar",
    });
    // Because +2g is not hex, column 1 gets no relative-address role. The module role then starts
    // at column 1 instead of column 2.
    const TStackRoles roles = RolesOf(text);
    EXPECT_EQ(roles[static_cast<size_t>(TStackRole::RelativeAddress)], -1);
    EXPECT_EQ(roles[static_cast<size_t>(TStackRole::Module)], 1);
}

TEST(StackRolesTest, ThreeAndFourColumnsWithoutADigitColumn)
{
    const UnicodeString three = Lines({u"00401000 kernel32.dll BaseProcessStart", u"7c801000 ntdll.dll    RtlUserStart"});
    // Three columns give address, module and function only: the module at 1, the function at 2,
    // every other role -1.
    EXPECT_EQ(RolesOf(three), (TStackRoles{-1, 1, -1, -1, -1, 2}));
    EXPECT_EQ(Captions(BuildCallStackTable(three)), (std::vector<std::string>{"ADDRESS", "module", "function"}));

    const UnicodeString four = Lines({u"00401000 app.exe Unit1 Foo", u"00401010 app.exe Unit2 Bar"});
    // With a fourth column the unit takes column 2 and the function moves to 3.
    EXPECT_EQ(RolesOf(four), (TStackRoles{-1, 1, 2, -1, -1, 3}));

    // Names that are no identifiers: the column count decides.
    const UnicodeString unnamed = Lines({u"00401000 app.exe ?? ??", u"00401010 app.exe ?? ??"});
    EXPECT_EQ(RolesOf(unnamed), (TStackRoles{-1, 1, 2, -1, -1, 3}));
    // Names of reduced debug information count as names: the first name column is the
    // function when it is the last.
    const UnicodeString reduced = Lines({u"00401000 app.exe ?? public%1", u"00401010 app.exe ?? segment%2"});
    EXPECT_EQ(RolesOf(reduced), (TStackRoles{-1, 1, -1, -1, -1, 3}));
}

TEST(StackRolesTest, AModuleNameSplitByDetectionStaysWhole)
{
    const UnicodeString text = Lines({u"00401000 my app.exe Unit1 12 Foo", u"00401010 my app.exe Unit2 34 Bar"});
    // The blank inside "my app.exe" lines up in both lines, so it splits the module over columns 1
    // and 2. The module keeps 1 and the later roles shift to 3, 4 and 5. The row joins the two
    // columns back into one cell, which leaves five cells.
    EXPECT_EQ(RolesOf(text), (TStackRoles{-1, 1, 3, 4, -1, 5}));
    EXPECT_EQ(Row(BuildCallStackTable(text), 1), (std::vector<std::string>{"00401010", "my app.exe", "Unit2", "34", "Bar"}));
}

TEST(StackRolesTest, ALoneLineKeepsAFunctionNameWithBlanksWhole)
{
    // One line backs every blank: the function's own blanks split it into columns.
    const UnicodeString text = u"00401000 +1c app.exe Unit1 12 +4 operator new(unsigned int)";
    // The function role is column 6 even though its blanks make more columns. The row shows that
    // the function cell takes the rest of the line.
    EXPECT_EQ(RolesOf(text), (TStackRoles{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(Row(BuildCallStackTable(text), 0),
              (std::vector<std::string>{"00401000", "+1c", "app.exe", "Unit1", "12", "+4", "operator new(unsigned int)"}));
}

TEST(StackRolesTest, TheRelativeAddressIsNeverTakenForTheFunction)
{
    const UnicodeString text = Lines({u"00401000 +1c app.exe", u"00401010 +2f app.exe"});
    // After the relative address only the module column remains. The last column is then taken as
    // the module, not the function, so the function is -1.
    EXPECT_EQ(RolesOf(text), (TStackRoles{1, 2, -1, -1, -1, -1}));
    const UnicodeString withFunction = Lines({u"00401000 +1c app.exe Foo", u"00401010 +2f app.exe Bar"});
    // A name after the module becomes the function at column 3.
    EXPECT_EQ(RolesOf(withFunction), (TStackRoles{1, 2, -1, -1, -1, 3}));
}

TEST(CallStackTableTest, CommentLinesSpanAllColumns)
{
    const UnicodeString text = Lines({
        u">> main thread ($1a4):",
        u"00401000 app.exe Unit1 12 Foo",
        u">> a note between",
        u"00401010 app.exe Unit2 34 Bar",
    });
    const TViewTable table = BuildCallStackTable(text);
    // Each of the four lines becomes one row. Comment rows lose their ">> " mark in the cell, as
    // row 2 shows.
    ASSERT_EQ(table.rows.size(), 4u);
    EXPECT_TRUE(table.rows[2].spanning);
    EXPECT_EQ(Row(table, 2), (std::vector<std::string>{"a note between"}));
    EXPECT_FALSE(table.rows[2].followsBlank);
    // The heading opens the view.
    EXPECT_TRUE(table.rows[0].spanning);
    // The first row of the view is marked as following a blank even though no empty line comes
    // before it.
    EXPECT_TRUE(table.rows[0].followsBlank);
    EXPECT_EQ(Row(table, 0), (std::vector<std::string>{"main thread ($1a4):"}));
}

TEST(CallStackTableTest, CreatedBlocksAreAnalysedOneByOne)
{
    const UnicodeString text = Lines({
        u">> worker ($2b0):",
        u"00401000 app.exe Unit1   12 Foo",
        u"00401010 app.exe Unit22 345 Barr",
        u">> created by main ($1a4) at:",
        u"00402000 +10 app.exe StartThread",
        u"00402010 +2f app.exe main",
    });
    // A ">> created" comment that comes right after frame lines cuts the text. The first piece
    // ends at Barr, without the line break, and the second piece starts with the comment.
    const std::vector<std::u16string_view> pieces = SplitStackPieces(text);
    ASSERT_EQ(pieces.size(), 2u);
    EXPECT_EQ(pieces[0].substr(pieces[0].size() - 4), u"Barr");
    EXPECT_EQ(pieces[1].substr(0, 10), u">> created");

    const TViewTable table = BuildCallStackTable(text);
    // Each piece is analysed on its own and the captions join both results. REL. comes from the
    // second piece, and neither piece has a relative line, so "rel." is absent.
    EXPECT_EQ(Captions(table), (std::vector<std::string>{"ADDRESS", "REL.", "module", "unit", "line", "function"}));
    // Row 2 comes from the first piece, which has no relative address, so its REL. cell stays
    // empty.
    EXPECT_EQ(Row(table, 2), (std::vector<std::string>{"00401010", "", "app.exe", "Unit22", "345", "Barr"}));
    EXPECT_TRUE(table.rows[3].spanning);
    // The created comment does not follow an empty line, so it gets no followsBlank mark.
    EXPECT_FALSE(table.rows[3].followsBlank);
    EXPECT_EQ(Row(table, 5), (std::vector<std::string>{"00402010", "+2f", "app.exe", "", "", "main"}));
}

TEST(CallStackTableTest, ACreatedCommentAfterAnotherCommentDoesNotCut)
{
    const UnicodeString text = Lines({u">> worker ($2b0):", u">> stack not accessible", u">> created by main at:"});
    // A created comment right after another comment does not cut, so the three lines stay one
    // piece. Empty text gives no pieces and no rows.
    EXPECT_EQ(SplitStackPieces(text).size(), 1u);
    EXPECT_TRUE(SplitStackPieces(u"").empty());
    EXPECT_TRUE(BuildCallStackTable(u"").rows.empty());
}

TEST(CallStackTableTest, HeadingsFollowTheEmptyLineBetweenThreads)
{
    const UnicodeString text = Lines({
        u">> main ($1a4):",
        u"00401000 app.exe Unit1 12 Foo",
        u"",
        u">> worker ($2b0):",
        u">> will be calculated soon",
    });
    const TViewTable table = BuildCallStackTable(text);
    // The empty line between the threads counts as a row, so five lines give five rows.
    ASSERT_EQ(table.rows.size(), 5u);
    EXPECT_TRUE(table.rows[2].spanning);
    // The empty row itself spans all columns but carries no followsBlank mark.
    EXPECT_FALSE(table.rows[2].followsBlank);
    // The mark goes to the heading after the empty line, not to the comment under it (row 4).
    EXPECT_TRUE(table.rows[3].followsBlank);
    EXPECT_FALSE(table.rows[4].followsBlank);
    EXPECT_EQ(Row(table, 4), (std::vector<std::string>{"will be calculated soon"}));
}

TEST(CallStackTableTest, ThreadSectionsOfDifferentLayoutsAreAnalysedApart)
{
    const UnicodeString text = Lines({
        u">> main ($1a4):",
        u"00401a2c +1c  app.exe Unit1   12 +4 Foo",
        u"00401b00 +200 app.exe Unit22 345 +1 Barr",
        u"",
        u">> worker ($2b0):",
        u"00403a10 +30 app.exe Thread.cpp 77 +12 Run",
    });
    const std::vector<std::u16string_view> pieces = SplitStackPieces(text);
    ASSERT_EQ(pieces.size(), 2u);
    // The cut falls at the empty line between the threads, and the second piece starts with the
    // line break in front of its heading. Each thread's columns are therefore aligned without the
    // other's, even though "Unit22 345" and "Thread.cpp 77" line up differently.
    EXPECT_EQ(pieces[1].substr(0, 5), u"\r\n>> ");
    const TViewTable table = BuildCallStackTable(text);
    ASSERT_EQ(table.rows.size(), 6u);
    EXPECT_EQ(Row(table, 2), (std::vector<std::string>{"00401b00", "+200", "app.exe", "Unit22", "345", "+1", "Barr"}));
    EXPECT_EQ(Row(table, 5), (std::vector<std::string>{"00403a10", "+30", "app.exe", "Thread.cpp", "77", "+12", "Run"}));
    EXPECT_TRUE(table.rows[3].spanning);
    EXPECT_TRUE(table.rows[4].followsBlank);
}

TEST(CallStackTableTest, NoHeadingMarkWhenTheFirstBlockIsAnInternalError)
{
    const UnicodeString text = Lines({u">> main ($1a4):", u">> internal error in FillFinalOutput:", u"00401000 +0 ???",
                                      u"", u">> worker ($2b0):", u">> internal error in InDeepChecks:", u"",
                                      u">> third ($3c0):", u">> stack not accessible"});
    const TViewTable table = BuildCallStackTable(text);
    // The nine lines give nine rows: row 0 is the main heading, row 4 the worker heading and row 7
    // the third heading.
    ASSERT_EQ(table.rows.size(), 9u);
    // A heading whose next line is an internal-error comment gets no mark, both at the top (row 0)
    // and after an empty line (row 4). The third heading, followed by a different comment, keeps
    // its mark.
    EXPECT_FALSE(table.rows[0].followsBlank);
    EXPECT_FALSE(table.rows[4].followsBlank);
    EXPECT_TRUE(table.rows[7].followsBlank);
}

TEST(CallStackTableTest, ALineOfABlockWithoutBreaksIsOneCell)
{
    // A frame line that holds only an address has no blank to split at, so it is one cell and
    // ADDRESS is the only caption.
    const TViewTable table = BuildCallStackTable(Lines({u">> t ($1):", u"00401000"}));
    EXPECT_EQ(Row(table, 1), (std::vector<std::string>{"00401000"}));
    EXPECT_EQ(Captions(table), (std::vector<std::string>{"ADDRESS"}));
}

} // namespace
