#pragma once
// Shared by the tests of the resource sets and the models: what a load raised, as text, and
// a member's identifier path as the loaders receive it.
#include <cstdint>
#include <string>
#include <vector>

#include "Vorn/src/Exception.h"
#include "Vorn/src/res/Resource.h"
#include "src/CGVId.h"
#include "testkit/FailureKit.h"

// "" when body returns; else the message of what it raised ("raised" for an empty one).
template <class F> std::string raisedBy(F &&body) {
    Failure r = failureOf(body);
    if (!r.raised) return "";
    return r.message.empty() ? "raised" : r.message;
}

// The member's identifier path ("geep/geep" or "geep/geep.ovo") with its closing 0.
inline std::vector<int32_t> idPath(const std::string &path) {
    std::vector<int32_t> ids(resourcePathSz(path.c_str(), path.size()) + 1, 0);
    resourcePath(ids.data(), path.c_str(), path.size(), cgvGetIdentifier);
    return ids;
}
