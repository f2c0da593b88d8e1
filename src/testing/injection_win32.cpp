#include "testing/injection.h"

namespace ml {
namespace testing {

void SetLocations(const char*, const char*, const char*) {}
void SetHostExecutable(const char*) {}

}  // namespace testing
}  // namespace ml
