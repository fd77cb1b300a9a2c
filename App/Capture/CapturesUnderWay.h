#pragma once
// The still captures under way: from the moment a capture is asked for (or
// the user has chosen what to capture) until its file is in the History and
// its delivery has ended. A quit waits for them, within its grace, so a
// capture asked for just before a logout is kept whole.

#include <QCoroTask>

namespace CapturesUnderWay {

// Held by a capture for as long as it is under way (GUI thread).
class Hold {
public:
    Hold();
    ~Hold();
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;
};

// Made by a capture that holds one once its delivery has begun, for as long
// as it waits for it: the delivery (OutputPipeline::deliverImage) holds one
// of its own, and the capture is counted once.
class CountedByDelivery {
public:
    explicit CountedByDelivery(const Hold&);
    ~CountedByDelivery();
    CountedByDelivery(const CountedByDelivery&) = delete;
    CountedByDelivery& operator=(const CountedByDelivery&) = delete;
};

// The captures under way.
int count();

// Ends once no capture is under way, or after timeoutMs; true when none is.
QCoro::Task<bool> finished(int timeoutMs);

} // namespace CapturesUnderWay
