// On Windows the registry is the system's own and the system language is the system's: only
// the registry's values are told, by the neutral part.
#include "mlang.h"

namespace mlang {

bool DiagnoseStoreFile(Diagnosis&, std::string& store) {
    store = "the registry";
    const std::vector<std::string>& given = LocationArguments();
    for (size_t i = 0; i + 1 < given.size(); i += 2) {
        if (given[i] == "--registry-store") store += " below " + given[i + 1];
    }
    return true;
}

void DiagnoseLocaleFile(Diagnosis&) {}

// The XML component gives no line without a parse of its own: the note says both possibilities.
XmlVerdict ReadLoginXml(const ml::LoginText&, size_t&, std::string&) { return XmlVerdict::kUnknown; }

}  // namespace mlang
