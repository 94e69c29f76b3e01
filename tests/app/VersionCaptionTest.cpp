#include <QString>

#include <string>
#include <vector>

#include "AppTestSupport.h"

namespace kt57::gui::test {
namespace {

using VersionCaptionTest = AppFixture;

std::string Caption(AppCopy& copy, const char16_t* element) {
    TSkinButton* e = copy.Skin().FindElement(element);
    return e ? QString::fromStdU16String(e->caption).toStdString() : "(no element)";
}

// The captions under the device and beside UPDATE carry the program's own version, the one the
// build gives it, in both editions.
TEST_F(VersionCaptionTest, VersionCaptionsShowTheProgramsVersion) {
    const std::string version = KT57_VERSION;
    ASSERT_FALSE(version.empty());
    ASSERT_NE(version, "0");
    struct Case {
        std::vector<std::string> args;
        std::string swFw;
        std::string sw;
    };
    for (const Case& c :
         {Case{{}, "SW: " + version + ", FW: 5.00", "\n" + version},
          Case{{"Demo"}, "DEMO-SW: " + version + ", FW: 5.00", "DEMO\n" + version}}) {
        AppCopy copy = Launch(c.args);
        ASSERT_TRUE(copy.app->MainWindow());
        copy.Drain();
        EXPECT_EQ(Caption(copy, u"SW/FW Version"), c.swFw) << c.args.size();
        EXPECT_EQ(Caption(copy, u"SW Version"), c.sw) << c.args.size();
        copy.app.reset();
    }
}

}  // namespace
}  // namespace kt57::gui::test
