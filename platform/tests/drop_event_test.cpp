// What the page is told of a drop, made inside the toolkit's callback.
#include "platform/drop_event.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <stdexcept>

namespace platform {
namespace {

using Json = nlohmann::json;
const std::vector<std::string> dropped = {"/d/plain.qib", "/d/\xFF" "old.qib", "/d/caf\xC3\xA9.qib"};

TEST(DropEvent, TellsThePageTheHandlersTextsForEveryPath) {
    std::vector<std::string> seen;
    const auto event = drop_event(
        [&](const std::vector<std::string>& paths) {
            seen = paths;
            return std::vector<std::string>{"one", std::string("two\0ff", 6), "three"};
        },
        dropped);
    ASSERT_TRUE(event);
    EXPECT_EQ(seen, dropped) << "the handler gets the system's bytes";
    EXPECT_EQ(Json::parse(*event),
              Json({{"kind", "drop"}, {"paths", {"one", std::string("two\0ff", 6), "three"}}}));
}

TEST(DropEvent, NeverThrowsOutOfTheCallback) {
    // Without a handler a name that is not UTF-8 is left out, not repaired into another.
    const auto bare = drop_event(nullptr, dropped);
    ASSERT_TRUE(bare);
    EXPECT_EQ(Json::parse(*bare)["paths"], Json({"/d/plain.qib", "/d/caf\xC3\xA9.qib"}));

    const auto failing = drop_event(
        [](const std::vector<std::string>&) -> std::vector<std::string> {
            throw std::runtime_error("the handler failed");
        },
        dropped);
    EXPECT_FALSE(failing);
    const auto bad_text = drop_event(
        [](const std::vector<std::string>& paths) { return paths; }, dropped);
    EXPECT_FALSE(bad_text) << "a handler answering bytes that are not UTF-8 tells nothing";
}

}  // namespace
}  // namespace platform
