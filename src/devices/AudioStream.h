#pragma once

// A stream on a sound server that a synthesizer's feed is rendered into.

namespace devices {

class TAudioStream {
public:
    virtual ~TAudioStream() = default;

    // False when no server takes the stream.
    virtual bool Start() = 0;
    // False once the server has gone: the feed then plays on into silence.
    virtual bool Connected() const = 0;
};

} // namespace devices
