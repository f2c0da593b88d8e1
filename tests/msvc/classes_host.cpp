// A host as Microsoft's compiler builds it, using both classes against the fixture modules beside
// it (accen-US.dll, acczh-CN.dll, acczh-TW.dll): on the stack, with new and new[], every member,
// delete and delete[] through the virtual destructor, typeid and dynamic_cast. Built once with
// each WCHAR.
#include "host.h"

namespace {

// ModuleLoaded puts a backslash before the name and compares it with the end of each mapped path,
// case included, so these have to be spelled exactly as the files are on disk.
const WCHAR kEnglish[] = L"accen-US.dll";
const WCHAR kSimplified[] = L"acczh-CN.dll";
const WCHAR kTraditional[] = L"acczh-TW.dll";

// A host's own class on the library's: constructed and destroyed through the base's exported
// constructor and destructor, deleted through the host's own table.
struct Component : CMultiLang {
    // The counter belongs to the caller and has to outlive the object, since the destructor raises
    // it.
    explicit Component(int* destroyed) : CMultiLang(L"acc"), m_destroyed(destroyed) {}
    ~Component() override { ++*m_destroyed; }
    int* m_destroyed;
};

// Shares no base with the library's classes, so a dynamic_cast to it has to search their type
// information at run time and come back null.
struct Unrelated {
    virtual ~Unrelated() {}
};

void EveryMemberOfCMultiLang() {
    CMultiLang lang;
    CHECK(lang.GetResourceHandle() == nullptr);
    HINSTANCE simplified = lang.LoadResource(L"acc", L"zh-CN");
    CHECK(simplified != nullptr && lang.GetResourceHandle() == simplified);
    CHECK(host::ModuleLoaded(kSimplified));

    WCHAR language[6] = {0};
    // zh-CN and its terminator need six characters: a buffer of 6 takes them, one of 5 is refused
    // with 0.
    CHECK(lang.GetCurrentLangID(language, 6) == 1 && host::Same(language, L"zh-CN"));
    CHECK(lang.GetCurrentLangID(language, 5) == 0);

    WCHAR text[64];
    CHECK(lang.LoadResString(1, text, 64) == 2 && host::Same(text, L"\x4F60\x597D"));
    CHECK(host::Same(lang.LoadResString(1), L"\x4F60\x597D"));
    // Placeholders pick arguments by number, not by position: {1:%s} takes Ann and {0:%d} takes
    // 42. The result leaves out the terminator: 3 + 1 + 4 + 1 + 2 = 11.
    CHECK(lang.FormatString(text, L"{1:%s} owes {0:%d}", 42, L"Ann") == 11 &&
          host::Same(text, L"Ann owes 42"));
    // The literal is split because a hex escape takes in every hex digit that follows: unsplit,
    // the 42 would become part of the character before it.
    CHECK(host::Same(lang.FormatString(2, 64, 42, L"Ann"), L"Ann\x6B20" L"42\x5143"));
    // The capacity includes the terminator: the full text has 7 characters, and 5 leaves room for
    // the first 4.
    CHECK(host::Same(lang.FormatString(2, 5, 42, L"Ann"), L"Ann\x6B20"));

    CHECK(lang.LoadResString(9999, text, 64) == 0);
    // Zeroed first, so a character found here can only come from GetErrorMessage after the failed
    // lookup.
    WCHAR why[128] = {0};
    lang.GetErrorMessage(why, 128);
    CHECK(why[0] != 0);

    // The registry-flag form with no registry: the system language's module, en-US under Wine.
    HINSTANCE english = lang.LoadResource(L"acc", 0);
    CHECK(english != nullptr && host::ModuleLoaded(kEnglish));
    // An object holds one module at a time: loading the English one has to release the Chinese
    // one.
    CHECK(!host::ModuleLoaded(kSimplified));
    CHECK(host::Same(lang.LoadResString(1), L"Hello"));

    WCHAR path[MAX_PATH + 1];
    CHECK(SetWebClientLang(L"zh-TW") == 1);
    CHECK(GetWebClientLang(language) == 1 && host::Same(language, L"zh-TW"));
    // The language goes in before the extension, acc.dll becoming acczh-TW.dll; a name without an
    // extension gets none.
    CHECK(lang.LoadResourcePath(L"acc.dll", path, MAX_PATH + 1, 0) == 1 &&
          host::EndsWith(path, L"\\TLCOMSQL\\Resources\\acczh-TW.dll"));
    CHECK(LoadResourcePath(L"acc", path, MAX_PATH + 1, 0) == 1 &&
          host::EndsWith(path, L"\\TLCOMSQL\\Resources\\acczh-TW"));
    // The web language is set by a free function and is not tied to lang, so it would otherwise
    // outlast this test.
    CHECK(SetWebClientLang(L"") == 1);
}

void EveryMemberOfCMultiLangSrv() {
    CMultiLangSrv server;
    LPCWSTR languages[] = {L"zh-CN", L"zh-TW", L"en-US"};
    // The modules stay mapped side by side, and the last argument names the default language.
    server.LoadResource(L"acc", languages, 3, L"zh-TW");
    CHECK(host::ModuleLoaded(kSimplified) && host::ModuleLoaded(kTraditional) &&
          host::ModuleLoaded(kEnglish));

    WCHAR text[64];
    // The language is matched without regard to case.
    CHECK(server.LoadResString(1, text, 64, L"en-us") == 5 && host::Same(text, L"Hello"));
    // ja-JP was not loaded, so the text comes from the default, zh-TW.
    CHECK(host::Same(server.LoadResString(1, L"ja-JP"), L"\x60A8\x597D"));
    CHECK(server.FormatString(2, text, 64, L"en-US", 42, L"Ann") == 11 &&
          host::Same(text, L"Ann owes 42"));
    WCHAR language[6] = {0};
    CHECK(server.GetCurrentLangID(language, 6) == 1 && host::Same(language, L"zh-TW"));

    server.ReleaseResource();
    CHECK(!host::ModuleLoaded(kSimplified) && !host::ModuleLoaded(kTraditional) &&
          !host::ModuleLoaded(kEnglish));
    // After the release a lookup finds nothing and returns 0, but the object can still be called
    // and destroyed.
    CHECK(server.LoadResString(1, text, 64, L"en-US") == 0);
}

void StackObjectsReleaseTheirModules() {
    {
        // The inner block ends the object's life before the last check, which looks for the
        // released module.
        CMultiLang lang(L"acc");
        CHECK(lang.GetResourceHandle() && host::ModuleLoaded(kEnglish));
        CHECK(host::Same(lang.LoadResString(1), L"Hello"));
    }
    CHECK(!host::ModuleLoaded(kEnglish));
}

// The memory goes back to the process heap it came from, and each module is released.
void DeleteFreesWhatNewTook() {
    CMultiLang* empty = new CMultiLang;
    const void* block = empty;
    delete empty;
    // Nothing may allocate from the process heap between the delete and this check, or the same
    // address could be handed out again and look as if it had never been freed.
    CHECK(!host::Allocated(block));

    CMultiLang* lang = new CMultiLang(L"acc");
    CHECK(lang->GetResourceHandle() && host::ModuleLoaded(kEnglish));
    block = lang;
    delete lang;
    CHECK(!host::Allocated(block));
    CHECK(!host::ModuleLoaded(kEnglish));

    CMultiLangSrv* server = new CMultiLangSrv;
    LPCWSTR languages[] = {L"zh-CN", L"en-US"};
    server->LoadResource(L"acc", languages, 2, L"en-US");
    CHECK(host::ModuleLoaded(kSimplified) && host::ModuleLoaded(kEnglish));
    block = server;
    delete server;
    CHECK(!host::Allocated(block));
    CHECK(!host::ModuleLoaded(kSimplified) && !host::ModuleLoaded(kEnglish));
}

// An array's block starts with its element count, before the first element.
template <typename T>
const void* ArrayBlock(const T* first) {
    // The count is a size_t, so the block starts 8 bytes before the first element on x64 and 4
    // bytes before it on x86.
    return reinterpret_cast<const char*>(first) - sizeof(size_t);
}

// delete[] as Microsoft's compiler emits it: the first table slot with flags 3 (array, free).
// clang 14 instead destroys each element through the exported destructor and frees the block
// itself, which the plain delete[] below covers.
template <typename T>
void DeleteArrayThroughTable(T* first) {
    typedef void*(HOST_THISCALL * DeletingDestructor)(void*, unsigned);
    // An object starts with its table pointer: the first dereference reaches the table, the second
    // its first slot.
    DeletingDestructor destructor = **reinterpret_cast<DeletingDestructor**>(first);
    // 3 is 1 (free the block) plus 2 (an array, whose count lies before the first element).
    destructor(first, 3);
}

template <typename T>
void CheckArray(T* first, int count) {
    // The heap reports the size asked for, so the count's place and the element size are both
    // checked: on x64 three CMultiLang take 8 + 3 * 32 = 104 bytes, on x86 4 + 3 * 20 = 64.
    CHECK(HeapSize(GetProcessHeap(), 0, ArrayBlock(first)) == sizeof(size_t) + count * sizeof(T));
}

void DeleteArraysFreesWhatNewTook() {
    const WCHAR* modules[] = {kSimplified, kTraditional};
    LPCWSTR languages[] = {L"zh-CN", L"zh-TW"};
    for (int throughTable = 0; throughTable < 2; ++throughTable) {
        CMultiLang* langs = new CMultiLang[3];
        CheckArray(langs, 3);
        CHECK(langs[0].LoadResource(L"acc", L"zh-CN") && langs[2].LoadResource(L"acc", L"zh-TW"));
        // The middle element loads nothing, so destroying the array also has to cope with an empty
        // object between two loaded ones.
        CHECK(langs[1].GetResourceHandle() == nullptr);
        const void* block = ArrayBlock(langs);
        if (throughTable) {
            DeleteArrayThroughTable(langs);
        } else {
            delete[] langs;
        }
        CHECK(!host::Allocated(block));
        CHECK(!host::ModuleLoaded(modules[0]) && !host::ModuleLoaded(modules[1]));

        CMultiLangSrv* servers = new CMultiLangSrv[2];
        CheckArray(servers, 2);
        servers[0].LoadResource(L"acc", languages, 1, L"zh-CN");
        servers[1].LoadResource(L"acc", languages + 1, 1, L"zh-TW");
        block = ArrayBlock(servers);
        if (throughTable) {
            DeleteArrayThroughTable(servers);
        } else {
            delete[] servers;
        }
        CHECK(!host::Allocated(block));
        CHECK(!host::ModuleLoaded(modules[0]) && !host::ModuleLoaded(modules[1]));
    }
}

// Microsoft's compiler may take the object from the constructor's result (clang 14 keeps its own
// pointer): each exported constructor returns the object it built.
void ConstructorsReturnTheObject() {
    typedef void*(HOST_THISCALL * Construct)(void*);
    typedef void*(HOST_THISCALL * ConstructNamed)(void*, LPCWSTR);
#ifdef _WIN64
    const char kConstructor[] = "??0CMultiLang@@QEAA@XZ";
    const char kServerConstructor[] = "??0CMultiLangSrv@@QEAA@XZ";
#ifdef _NATIVE_WCHAR_T_DEFINED
    // The built-in wchar_t is decorated _W and unsigned short G, so each WCHAR build looks up its
    // own name for this constructor.
    const char kNamedConstructor[] = "??0CMultiLang@@QEAA@PEB_W@Z";
#else
    const char kNamedConstructor[] = "??0CMultiLang@@QEAA@PEBG@Z";
#endif
#else
    const char kConstructor[] = "??0CMultiLang@@QAE@XZ";
    const char kServerConstructor[] = "??0CMultiLangSrv@@QAE@XZ";
#ifdef _NATIVE_WCHAR_T_DEFINED
    const char kNamedConstructor[] = "??0CMultiLang@@QAE@PB_W@Z";
#else
    const char kNamedConstructor[] = "??0CMultiLang@@QAE@PBG@Z";
#endif
#endif
    HMODULE library = GetModuleHandleW(L"MultiLang.dll");
    // Sized for the larger class and used for three objects in turn, so each one has to be
    // destroyed before the next is built.
    alignas(8) char memory[sizeof(CMultiLangSrv)];

    Construct construct =
        reinterpret_cast<Construct>(GetProcAddress(library, kConstructor));
    CHECK(construct && construct(memory) == memory);
    // The qualified name calls this destructor directly, not through the table, and nothing is
    // freed: the memory is on the stack.
    reinterpret_cast<CMultiLang*>(memory)->CMultiLang::~CMultiLang();

    ConstructNamed constructNamed =
        reinterpret_cast<ConstructNamed>(GetProcAddress(library, kNamedConstructor));
    CHECK(constructNamed && constructNamed(memory, L"acc") == memory);
    CHECK(host::ModuleLoaded(kEnglish));
    reinterpret_cast<CMultiLang*>(memory)->CMultiLang::~CMultiLang();
    CHECK(!host::ModuleLoaded(kEnglish));

    construct = reinterpret_cast<Construct>(GetProcAddress(library, kServerConstructor));
    CHECK(construct && construct(memory) == memory);
    reinterpret_cast<CMultiLangSrv*>(memory)->CMultiLangSrv::~CMultiLangSrv();
}

// The virtual destructor called by name destroys without freeing: the host frees.
void DestroyWithoutFreeing() {
    void* memory = operator new(sizeof(CMultiLang));
    CMultiLang* lang = new (memory) CMultiLang(L"acc");
    CHECK(host::ModuleLoaded(kEnglish));
    lang->~CMultiLang();
    CHECK(!host::ModuleLoaded(kEnglish));
    CHECK(host::Allocated(memory));
    // Only the raw block is left to free here; delete lang would run the destructor a second time.
    operator delete(memory);
}

void DerivedHostClass() {
    int destroyed = 0;
    CMultiLang* lang = new Component(&destroyed);
    CHECK(host::ModuleLoaded(kEnglish) && host::Same(lang->LoadResString(1), L"Hello"));
    CHECK(typeid(*lang) == typeid(Component));
    CHECK(dynamic_cast<Component*>(lang) == static_cast<Component*>(lang));
    // The pointer is to the base, so only the virtual destructor leads to Component's own, after
    // which the base's releases the module. A count of 1 shows it ran exactly once.
    delete lang;
    CHECK(destroyed == 1 && !host::ModuleLoaded(kEnglish));
}

void TypeInformation() {
    CMultiLang* lang = new CMultiLang;
    CMultiLangSrv* server = new CMultiLangSrv;
    CHECK(typeid(*lang) == typeid(CMultiLang));
    CHECK(typeid(*server) == typeid(CMultiLangSrv));
    CHECK(typeid(*lang) != typeid(*server));
    CHECK(host::SameNarrow(typeid(*lang).name(), "class CMultiLang"));
    CHECK(host::SameNarrow(typeid(*server).name(), "class CMultiLangSrv"));
    CHECK(dynamic_cast<void*>(lang) == lang);
    // The object is a plain CMultiLang, so casting down to a class derived from it gives null.
    CHECK(dynamic_cast<Component*>(lang) == nullptr);
    CHECK(dynamic_cast<Unrelated*>(lang) == nullptr);
    CHECK(dynamic_cast<Unrelated*>(server) == nullptr);

    CMultiLang onStack;
    CHECK(typeid(onStack) == typeid(CMultiLang));
    CMultiLang* array = new CMultiLang[2];
    CHECK(typeid(array[1]) == typeid(CMultiLang));
    delete[] array;
    delete server;
    delete lang;
}

}  // namespace

int main() {
    EveryMemberOfCMultiLang();
    EveryMemberOfCMultiLangSrv();
    StackObjectsReleaseTheirModules();
    DeleteFreesWhatNewTook();
    DeleteArraysFreesWhatNewTook();
    ConstructorsReturnTheObject();
    DestroyWithoutFreeing();
    DerivedHostClass();
    TypeInformation();
    // Runs last, over the whole process heap, so damage left by an earlier test that its own
    // checks missed still fails the run.
    CHECK(HeapValidate(GetProcessHeap(), 0, nullptr));
    return host::Finish();
}
