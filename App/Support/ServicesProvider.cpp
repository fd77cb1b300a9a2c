#include "Support/ServicesProvider.h"

void ServicesProvider::refreshServices() {}
