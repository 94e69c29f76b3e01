#include "support/LanguageState.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <sstream>

#include "TempFolder.h"

namespace kt57 {
namespace {

std::string Narrow(std::u16string_view text) {
    std::string out;
    for (char16_t c : text) out += c < 0x80 ? static_cast<char>(c) : '?';
    return out;
}

// The printf conversions of a text, in order, and its line breaks, which every translation has
// to keep exactly as the English text has them.
std::vector<std::string> FormatMarks(std::u16string_view text) {
    const std::string narrow = Narrow(text);
    const std::string_view skipped[] = {"-+ #0", "0123456789*", ".0123456789*", "hlLqjzt"};
    std::vector<std::string> marks;
    for (size_t i = 0; i < narrow.size(); ++i) {
        if (narrow[i] == '\n' || narrow[i] == '\r') {
            marks.emplace_back(1, narrow[i]);
            continue;
        }
        if (narrow[i] != '%') continue;
        size_t end = i + 1;
        for (std::string_view set : skipped) {
            while (end < narrow.size() && set.find(narrow[end]) != std::string_view::npos) ++end;
        }
        if (end < narrow.size()) ++end;  // the conversion letter (or a second %)
        marks.push_back(narrow.substr(i, end - i));
        i = end - 1;
    }
    return marks;
}

TEST(LanguageTableTest, TranslationsMatchTheEnglishTableEntryForEntry) {
    const LanguageTable english = EnglishLanguageTable();
    const LanguageTable translations[] = {SimplifiedChineseLanguageTable(),
                                          TraditionalChineseLanguageTable()};
    EXPECT_EQ(english.entries[0], u"英文");
    EXPECT_EQ(english.entries[1], u"ENGLISH");
    EXPECT_EQ(english.entries[5], u"Configuration");
    EXPECT_EQ(english.entries[240], u"AT LEAST ONE BUTTON MUST BE \"CLICK\"");
    EXPECT_EQ(english.entries[289], u"Device compound key");
    for (const LanguageTable& table : translations) {
        for (int i = 0; i < kLanguageTableSize; ++i) {
            EXPECT_EQ(table.entries[i].empty(), english.entries[i].empty())
                << "table " << table.languageIndex << " entry " << i;
            EXPECT_EQ(FormatMarks(table.entries[i]), FormatMarks(english.entries[i]))
                << "table " << table.languageIndex << " entry " << i;
        }
    }
    EXPECT_TRUE(english.entries[2].empty());
    EXPECT_TRUE(english.entries[78].empty());

    const LanguageTable simplified = SimplifiedChineseLanguageTable();
    const LanguageTable traditional = TraditionalChineseLanguageTable();
    const std::u16string_view heads[2][5] = {
        {u"簡體中文", u"中文(简体)", u"", u"微软雅黑体", u"Microsoft YaHei"},
        {u"繁體中文", u"中文(繁體)", u"", u"微軟正黑體", u"Microsoft JhengHei"}};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(simplified.entries[i], heads[0][i]) << i;
        EXPECT_EQ(traditional.entries[i], heads[1][i]) << i;
    }
    // "Profile up" moves to the next profile and "Profile down" to the previous one, as DPI up
    // and down move to the next and previous stage: the translations must say so.
    for (const LanguageTable* table : {&simplified, &traditional}) {
        EXPECT_EQ(table->entries[74].substr(0, 2), u"下一") << table->languageIndex;
        EXPECT_EQ(table->entries[75].substr(0, 2), u"上一") << table->languageIndex;
    }
    EXPECT_EQ(english.tableCharset, 1);
    EXPECT_EQ(simplified.tableCharset, 134);
    EXPECT_EQ(traditional.tableCharset, 136);
}

// Every index the program reads a text by is named in support/LanguageTextIds.h. Each one read
// from that file must lie inside the tables and have a text in every language: a name pointing
// at an empty entry, or beyond the table, would show the user nothing or "[326]".
TEST(LanguageTableTest, EveryNamedIndexHasATextInEveryLanguage) {
    std::ifstream file(std::string(KT57_TEST_DATA_DIR) + "/../../src/support/LanguageTextIds.h");
    ASSERT_TRUE(file.good());
    std::stringstream header;
    header << file.rdbuf();
    const std::string text = header.str();
    const std::regex constant(R"(inline constexpr int (k\w+) = (\d+);)");
    std::map<std::string, int> named;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), constant);
         it != std::sregex_iterator(); ++it)
        named[(*it)[1].str()] = std::stoi((*it)[2].str());
    // The file read is the header compiled here.
    EXPECT_EQ(named["kLanguageEntryOwnName"], kLanguageEntryOwnName);
    EXPECT_EQ(named["kTextDpi"], kTextDpi);
    EXPECT_EQ(named["kLanguageEntryAutostart"], kLanguageEntryAutostart);

    const LanguageTable tables[] = {EnglishLanguageTable(), SimplifiedChineseLanguageTable(),
                                    TraditionalChineseLanguageTable()};
    for (const auto& [name, index] : named) {
        const bool inside = index >= 0 && index < kLanguageTableSize;
        EXPECT_TRUE(inside) << name << " = " << index;
        if (!inside) continue;
        for (const LanguageTable& table : tables)
            EXPECT_FALSE(table.entries[static_cast<size_t>(index)].empty())
                << name << " in table " << table.languageIndex;
    }
}

TEST(LanguageStateTest, LanguageTextAtTheEdgesOfTheTable) {
    LanguageState state("C");
    EXPECT_EQ(state.LanguageText(289), u"Device compound key");
    // The last text of the table, then the first index beyond it.
    EXPECT_FALSE(state.LanguageText(kLanguageTableSize - 1).empty());
    EXPECT_NE(state.LanguageText(kLanguageTableSize - 1).front(), u'[');
    auto bracketed = [](int n) {
        const std::string digits = std::to_string(n);
        return u"[" + std::u16string(digits.begin(), digits.end()) + u"]";
    };
    EXPECT_EQ(state.LanguageText(kLanguageTableSize), bracketed(kLanguageTableSize));
    EXPECT_EQ(state.LanguageText(kLanguageTableSize + 10), bracketed(kLanguageTableSize + 10));
    EXPECT_EQ(state.LanguageText(kLanguageEntryAutostart), u"Start with the desktop");
    EXPECT_EQ(state.LanguageText(-1), u"[???]");
    EXPECT_EQ(state.LanguageText(78), u"");
    EXPECT_EQ(state.LanguageText(6), u"Exit");
}

TEST(LanguageStateTest, SystemLocaleSelectsTheTable) {
    struct Case {
        const char* locale;
        int expected;
    } cases[] = {
        {"zh_HK.UTF-8", kLanguageTraditionalChinese},
        {"zh_TW", kLanguageTraditionalChinese},
        {"zh_MO.Big5", kLanguageTraditionalChinese},
        {"zh-Hant-SG", kLanguageTraditionalChinese},
        {"ZH_hk", kLanguageTraditionalChinese},
        {"zh_CN.UTF-8", kLanguageSimplifiedChinese},
        {"zh_SG", kLanguageTraditionalChinese},  // sublanguage 4 of the Windows rule
        {"zh_SG.UTF-8", kLanguageTraditionalChinese},
        {"zh-Hans-SG", kLanguageSimplifiedChinese},
        {"zh", kLanguageSimplifiedChinese},
        {"zh-Hans-HK", kLanguageSimplifiedChinese},
        {"de_DE@euro", kLanguageEnglish},
        {"zhx_TW", kLanguageEnglish},
        {"C", kLanguageEnglish},
        {"", kLanguageEnglish},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LanguageIndexForLocale(c.locale), c.expected) << c.locale;
    }
    // The Windows rule: primary language 4 with sublanguages 1, 3, 4, 5 is Traditional.
    EXPECT_EQ(LanguageIndexForLangId(0x0C04), kLanguageTraditionalChinese);  // Hong Kong
    EXPECT_EQ(LanguageIndexForLangId(0x1004), kLanguageTraditionalChinese);  // sublanguage 4
    EXPECT_EQ(LanguageIndexForLangId(0x0804), kLanguageSimplifiedChinese);   // PRC
    EXPECT_EQ(LanguageIndexForLangId(0x0407), kLanguageEnglish);             // German
}

class LanguageSettingTest : public ::testing::Test {
  protected:
    std::filesystem::path File() const { return folder_ / "config_main.ini"; }
    test::TempFolder folder_;
};

TEST_F(LanguageSettingTest, HongKongSystemStartsTraditionalWhenNothingIsStored) {
    test::WriteText(File(), "[Setting]\n");
    LanguageState state("zh_HK.UTF-8");
    state.PrepareTables([](std::u16string_view) { return false; });
    state.ReadLanguageSetting(folder_.path());
    state.ChooseLanguageTable();
    EXPECT_EQ(state.languageSetting(), -1);
    EXPECT_EQ(test::ReadText(File()), "[Setting]\nLanguage=-1\n");
    ASSERT_NE(state.currentLanguageTable(), nullptr);
    EXPECT_EQ(state.currentLanguageTable()->languageIndex, kLanguageTraditionalChinese);
    EXPECT_EQ(state.systemLanguageTable(), state.currentLanguageTable());
    EXPECT_EQ(state.LanguageCode(false), "ZH-TW");
    EXPECT_EQ(state.LanguageCode(true), "EN");
    EXPECT_EQ(state.LanguageText(1), u"中文(繁體)");

    // Before the tables are entered into the menu, following the system falls back to English.
    LanguageState fresh("zh_HK");
    fresh.ChooseLanguageTable();
    EXPECT_EQ(fresh.currentLanguageTable()->languageIndex, kLanguageEnglish);
    EXPECT_EQ(fresh.systemLanguageTable()->languageIndex, kLanguageTraditionalChinese);
}

TEST_F(LanguageSettingTest, StoredChoiceWinsAndOutOfRangeFollowsTheSystem) {
    struct Case {
        const char* stored;
        int setting;
        int table;
        const char* code;
    } cases[] = {
        {"0", 0, kLanguageEnglish, "EN"},
        {"1", 1, kLanguageSimplifiedChinese, "ZH-CN"},
        {"2", 2, kLanguageTraditionalChinese, "ZH-TW"},
        {"5", -1, kLanguageSimplifiedChinese, "ZH-CN"},  // out of range: like −1
        {"-7", -1, kLanguageSimplifiedChinese, "ZH-CN"},
        {"junk", -1, kLanguageSimplifiedChinese, "ZH-CN"},
    };
    for (const Case& c : cases) {
        test::WriteText(File(), std::string("[Setting]\nLanguage=") + c.stored + "\n");
        LanguageState state("zh_CN.UTF-8");
        state.PrepareTables([](std::u16string_view) { return true; });
        state.ReadLanguageSetting(folder_.path());
        state.ChooseLanguageTable();
        EXPECT_EQ(state.languageSetting(), c.setting) << c.stored;
        EXPECT_EQ(state.currentLanguageTable()->languageIndex, c.table) << c.stored;
        EXPECT_EQ(state.LanguageCode(false), c.code) << c.stored;
    }

    // No file at all: −1, and nothing is created.
    std::filesystem::remove(File());
    LanguageState state("de_DE.UTF-8");
    state.PrepareTables([](std::u16string_view) { return true; });
    state.ReadLanguageSetting(folder_.path());
    state.ChooseLanguageTable();
    EXPECT_EQ(state.languageSetting(), -1);
    EXPECT_EQ(state.currentLanguageTable()->languageIndex, kLanguageEnglish);
    EXPECT_FALSE(std::filesystem::exists(File()));
}

TEST_F(LanguageSettingTest, ChoosingTheStoredLanguageIsNoChange) {
    LanguageState state("en_US.UTF-8");
    state.PrepareTables([](std::u16string_view) { return true; });
    state.setLanguageSetting(0);
    state.ChooseLanguageTable();
    EXPECT_FALSE(state.ChangeLanguageSetting(0));

    // Following the system that already gives English: picking English is still a change.
    state.setLanguageSetting(-1);
    state.ChooseLanguageTable();
    ASSERT_TRUE(state.ChangeLanguageSetting(0));
    ASSERT_TRUE(state.WriteLanguageSetting(folder_.path()));
    EXPECT_EQ(test::ReadText(File()), "[Setting]\nLanguage=0\n");

    ASSERT_TRUE(state.ChangeLanguageSetting(2));
    EXPECT_EQ(state.LanguageText(6), u"結束");
    ASSERT_TRUE(state.WriteLanguageSetting(folder_.path()));
    LanguageState reread("en_US");
    reread.ReadLanguageSetting(folder_.path());
    EXPECT_EQ(reread.languageSetting(), 2);
}

TEST(LanguageFontTest, FontChoiceFollowsWhatIsInstalled) {
    // Only the second Simplified font and the Traditional first font exist; no fallback font.
    LanguageState state("C");
    state.PrepareTables([](std::u16string_view name) {
        return name == u"Microsoft YaHei" || name == u"微軟正黑體";
    });
    EXPECT_EQ(state.languageFontChoice(kLanguageEnglish), 0);
    EXPECT_EQ(state.languageCharset(kLanguageEnglish), 1);  // its own charset is 1 anyway
    EXPECT_EQ(state.languageFontChoice(kLanguageSimplifiedChinese), 4);
    EXPECT_EQ(state.languageFontChoice(kLanguageTraditionalChinese), 3);
    EXPECT_EQ(state.languageCharset(kLanguageTraditionalChinese), 1);

    state.setLanguageSetting(kLanguageSimplifiedChinese);
    state.ChooseLanguageTable();
    EXPECT_EQ(state.LanguageFontName(), u"Microsoft YaHei");

    // Nothing installed: the fallback name, and the table's own character set.
    LanguageState bare("C");
    bare.PrepareTables([](std::u16string_view) { return false; });
    bare.setLanguageSetting(kLanguageTraditionalChinese);
    bare.ChooseLanguageTable();
    EXPECT_EQ(bare.LanguageFontName(), u"Arial Unicode MS");
    EXPECT_EQ(bare.LanguageFontCharset(), 136);

    // The fallback font exists: character set stays the default.
    LanguageState fallback("C");
    fallback.PrepareTables([](std::u16string_view name) { return name == u"Arial Unicode MS"; });
    EXPECT_EQ(fallback.languageFontChoice(kLanguageSimplifiedChinese), 0);
    EXPECT_EQ(fallback.languageCharset(kLanguageSimplifiedChinese), 1);
}

}  // namespace
}  // namespace kt57
