/*
 * Checks that a lazy key name service runs its factory only when the first question arrives, keeps
 * the result for later questions of either kind, and answers like the built-in table when the
 * factory returns null.
 */
#include <gtest/gtest.h>

#include "app/LazyKeyNameService.h"

namespace kt57::gui::test {
namespace {

class NamingService : public KeyNameService {
  public:
    std::u16string KeyNameText(uint32_t) const override { return u"Layout name"; }
    uint32_t ScanCodeFromVirtualKey(uint32_t) const override { return 77; }
};

TEST(LazyKeyNameServiceTest, MakesTheServiceOnceOnTheFirstQuestion) {
    int made = 0;
    LazyKeyNameService lazy([&made]() -> std::unique_ptr<KeyNameService> {
        ++made;
        return std::make_unique<NamingService>();
    });
    EXPECT_EQ(made, 0);
    EXPECT_EQ(lazy.KeyNameText(0x1E0000), u"Layout name");
    // The other kind of question must reuse the service made by the line above, so the count stays
    // at 1.
    EXPECT_EQ(lazy.ScanCodeFromVirtualKey(0xAD), 77u);
    EXPECT_EQ(made, 1);
}

TEST(LazyKeyNameServiceTest, AFactoryThatMakesNothingLeavesTheBuiltInTable) {
    LazyKeyNameService lazy([] { return std::unique_ptr<KeyNameService>(); });
    const BuiltInKeyNameService builtIn;
    for (const uint32_t request : {0x1E0000u, 0x1C0000u | (1u << 24), 0x390000u})
        EXPECT_EQ(lazy.KeyNameText(request), builtIn.KeyNameText(request)) << request;
    EXPECT_EQ(lazy.ScanCodeFromVirtualKey(0xAD), builtIn.ScanCodeFromVirtualKey(0xAD));
    // Guards the comparisons above, which two empty texts would also pass.
    EXPECT_FALSE(lazy.KeyNameText(0x1E0000).empty());
}

}  // namespace
}  // namespace kt57::gui::test
