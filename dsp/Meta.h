#pragma once

// Receives the engine's key/value metadata (author, name, version, library modules).
// Faust's metadata interface, the one dsp::metadata() declares through, as Faust-generated engines do.
struct Meta
{
    virtual ~Meta() = default;
    virtual void declare(const char* key, const char* value) = 0;
};
