#include "History/HistoryEvents.h"

HistoryEvents& HistoryEvents::shared() {
    static HistoryEvents* events = new HistoryEvents();
    return *events;
}
