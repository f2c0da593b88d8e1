// What the Windows DLL's bridge for hosts built with Microsoft's compiler relies on: the destructor
// is each class's only virtual member, and the library never deletes an object a host made nor
// calls through its table, which there is the host compiler's and not ours.
#include "support/acc_texts.h"
#include "support/environment.h"

#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>

using namespace mltest;

namespace {

// The table offset of a virtual member's pointer, as the Itanium ABI stores it (offset + 1).
template <typename Member>
uintptr_t TableOffset(Member member) {
    struct Representation {
        uintptr_t pointer;
        ptrdiff_t adjustment;
    } representation;
    static_assert(sizeof member == sizeof representation, "an Itanium member function pointer");
    memcpy(&representation, &member, sizeof representation);
    return representation.pointer - 1;
}

// A class's first own virtual member comes right after every slot of its base.
struct MultiLangProbe : CMultiLang {
    virtual void FirstOwnSlot();
};
struct MultiLangSrvProbe : CMultiLangSrv {
    virtual void FirstOwnSlot();
};

TEST(VirtualMembers, TheDestructorIsTheOnlyOne) {
    // The complete-object and the deleting destructor: two slots, nothing else.
    const uintptr_t destructorSlots = 2 * sizeof(void*);
    EXPECT_EQ(TableOffset(&MultiLangProbe::FirstOwnSlot), destructorSlots);
    EXPECT_EQ(TableOffset(&MultiLangSrvProbe::FirstOwnSlot), destructorSlots);
}

// A host's objects whose destructor notices being run before the host itself destroys them:
// a delete or any virtual call by the library would reach it.
template <typename Base>
struct HostObject : Base {
    ~HostObject() override {
        if (!hostDestroys) reachedByLibrary = true;
    }
    static bool hostDestroys;
    static bool reachedByLibrary;
};
template <typename Base>
bool HostObject<Base>::hostDestroys = false;
template <typename Base>
bool HostObject<Base>::reachedByLibrary = false;

class HostObjects : public ::testing::Test {
protected:
    HostObjects() {
        machine.Store().Set(kInstallPathKey, "",
                            machine.InstallWith({"acczh-CN.dll", "acczh-TW.dll", "accen-US.dll"}));
        machine.Store().Set(kSetupKey, "DefaultLanguage", "zh-TW");
    }
    Machine machine;
};

TEST_F(HostObjects, EveryMemberOfCMultiLangLeavesTheHostsObjectToTheHost) {
    typedef HostObject<CMultiLang> Host;
    Host::hostDestroys = Host::reachedByLibrary = false;
    {
        Host lang;
        WCHAR text[64];
        WCHAR language[6];
        EXPECT_NE(lang.LoadResource(ML_TEXT("acc"), 0), nullptr);
        EXPECT_NE(lang.LoadResource(ML_TEXT("acc"), ML_TEXT("zh-CN")), nullptr);
        EXPECT_NE(lang.LoadResource(ML_TEXT("acc"), ML_TEXT("zh-CN")), nullptr);  // replaces itself
        EXPECT_EQ(lang.LoadResource(ML_TEXT("none"), ML_TEXT("zh-CN")), nullptr);
        EXPECT_NE(lang.GetResourceHandle(), nullptr);
        EXPECT_EQ(lang.GetCurrentLangID(language, 6), 1);
        WCHAR path[261];
        EXPECT_EQ(lang.LoadResourcePath(ML_TEXT("acc"), path, 261, 1), 1);
        EXPECT_GT(lang.LoadResString(1, text, 64), 0);
        EXPECT_EQ(U8(lang.LoadResString(1)), U8(kAccZhCn.hello));
        EXPECT_EQ(lang.FormatString(text, ML_TEXT("{0:%d}"), 7), 1);
        EXPECT_EQ(U8(lang.FormatString(2, 64, 42, ML_TEXT("Ann"))), U8(kAccZhCn.owes));
        EXPECT_EQ(lang.LoadResString(9999, text, 64), 0);
        lang.GetErrorMessage(text, 64);
        Host::hostDestroys = true;
    }
    EXPECT_FALSE(Host::reachedByLibrary);
}

TEST_F(HostObjects, EveryMemberOfCMultiLangSrvLeavesTheHostsObjectToTheHost) {
    typedef HostObject<CMultiLangSrv> Host;
    Host::hostDestroys = Host::reachedByLibrary = false;
    {
        Host server;
        LPCWSTR languages[] = {ML_TEXT("zh-CN"), ML_TEXT("zh-TW"), ML_TEXT("en-US")};
        WCHAR text[64];
        server.LoadResource(ML_TEXT("acc"), languages, 3, ML_TEXT("zh-CN"));
        server.LoadResource(ML_TEXT("acc"), languages, 2, ML_TEXT("zh-TW"));  // replaces the table
        EXPECT_GT(server.LoadResString(1, text, 64, ML_TEXT("zh-CN")), 0);
        EXPECT_EQ(U8(server.LoadResString(1, ML_TEXT("zh-TW"))), U8(kAccZhTw.hello));
        EXPECT_GT(server.FormatString(2, text, 64, ML_TEXT("zh-CN"), 42, ML_TEXT("Ann")), 0);
        EXPECT_EQ(server.GetCurrentLangID(text, 6), 1);
        server.ReleaseResource();
        server.ReleaseResource();
        server.LoadResource(ML_TEXT("acc"), languages, 1, ML_TEXT("zh-CN"));
        Host::hostDestroys = true;
    }
    EXPECT_FALSE(Host::reachedByLibrary);
}

}  // namespace
