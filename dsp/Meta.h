#pragma once

// Receives the engine's key/value metadata (author, name, version, library modules).
struct Meta
{
    virtual ~Meta() = default;
    virtual void declare(const char* key, const char* value) = 0;
};
