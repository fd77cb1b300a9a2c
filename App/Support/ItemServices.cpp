#include "Support/ItemServices.h"

namespace ItemServices {
Hooks& hooks() {
    static Hooks h;
    return h;
}
} // namespace ItemServices
