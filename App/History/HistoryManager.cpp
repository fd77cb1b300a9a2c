#include "History/HistoryManager.h"

HistoryManager& HistoryManager::shared() {
    static HistoryManager* manager = new HistoryManager();
    return *manager;
}

void HistoryManager::pruneIfNeeded() {}
