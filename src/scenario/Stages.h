#pragma once
// The stage runner: a tutorial's step as a table of stages, walked in order on every step.
//
// A stage shows a message (its key and text) and is met or not: an objective stays open
// until the world meets it, a piece of information shows for a number of steps, a wait holds
// the flow at a point of scnDelay. The first stage that holds ends the step; the stages after
// it are not reached. What the player is shown to do next (highlights, the warning row, a
// sound) is the stage's guide, which the runner calls only for a scene with a game screen;
// conditions and actions act on the world they are given, so a headless world runs the same
// stages with the same scenario state.
//
// Everything the runner changes is the scenario state a save holds and the state hash
// covers: the messages (created in the order the stages are reached, their status and
// counter), the step and the sub-step of the waits.
//
//     const ScnStage STAGES[] = {
//         scnWait(0, 60),
//         scnLatch("COR0", "Click on the Train Core.", coreWindowOpen, pointAtCore),
//         scnShow("COR1", "Your resources are stored in the Train Core.", SCN_MSG_INFO, 300),
//     };
//     void step(void *state) { scnRunStages(scnStageScene(state), STAGES, nullptr); }
#include <cstdint>

#include "src/scenario/Scenario.h"

struct CGVScene;
struct ScnStage;

// What a stage's functions are given: the world, its scenario state, the stage's message
// (null for a stage without one) and the tutorial's own lookups of this step (the data
// pointer given to scnRunStages), which conditions may fill for the stages after them.
struct ScnStageRun {
    CGVScene *scene;
    CGVScenarioState *state;
    CGVScenarioMessage *message;
    void *data;
    const ScnStage *stage;
};

// A condition on the world (true: met), or the whole of a custom stage (true: it holds).
typedef bool (*ScnStageTest)(ScnStageRun *run);
// A guide (the screen's part: highlights, the warning, a sound) or an action on the world.
typedef void (*ScnStageDo)(ScnStageRun *run);

enum ScnStageKind : uint8_t {
    // An objective met once for good: while open it asks `met` (which may count in the
    // message's counter) and holds until it is met, then it is done and runs `action`.
    SCN_STAGE_LATCH,
    // An objective checked on every step: done while `met` holds; else open, every newer
    // message removed (the later stages start again), and it holds.
    SCN_STAGE_CHECK,
    // Information shown for `count` steps: the message with `status`, holding while its
    // counter is below count (the counter stops there).
    SCN_STAGE_SHOW,
    // Information with a tally: the message with `status`, its counter counted on every step;
    // it holds while the counter was below `count` before the step's count.
    SCN_STAGE_TALLY,
    // A note: the message with `status`; never holds.
    SCN_STAGE_NOTE,
    // A checklist item: the message done while `met` holds, else open; never holds.
    SCN_STAGE_MARK,
    // The wait scnDelay(point, count): holds while the wait runs. No message.
    SCN_STAGE_WAIT,
    // A precondition of every later stage: while `met` fails, the message with `status` and
    // it holds; once it holds again the message goes.
    SCN_STAGE_GUARD,
    // A stage of its own making: `met` does the whole stage (the message is made first when
    // the stage has a key) and returns whether the step ends here.
    SCN_STAGE_CUSTOM,
    // The stages of `part` (a table ended by scnEnd()), run only while the state's step is
    // below `point` (0: always) and `met` (null: always) holds; holds when they hold.
    SCN_STAGE_PART,
    // The end of a table.
    SCN_STAGE_END,
};

enum : uint8_t {
    // The guide runs whenever the stage is reached, not only while it holds.
    SCN_STAGE_GUIDE_ALWAYS = 1,
};

// SHOW, TALLY, NOTE: leave the message's status as it is.
enum : uint8_t { SCN_STAGE_KEEP_STATUS = 0xFF };

struct ScnStage {
    uint8_t kind;            // ScnStageKind
    uint8_t status;          // SHOW, TALLY, NOTE, GUARD: the message's status (SCN_MSG_*)
    uint8_t flags;           // SCN_STAGE_GUIDE_ALWAYS
    uint32_t key;            // the message's key (scnKey), 0: no message
    const char *text;        // the message's text (shown as it is)
    uint32_t count;          // SHOW, TALLY: steps; WAIT: the wait's length
    uint32_t point;          // WAIT: the point of scnDelay; PART: the step it runs below
    uint32_t unlock;         // feature bits cleared from the feature lock when reached
    ScnStageTest met;        // LATCH, CHECK, GUARD: the condition; CUSTOM: the stage; PART: whether to enter
    ScnStageDo guide;        // highlights and warnings while the stage holds (game screen only)
    ScnStageDo action;       // LATCH: once when met; CHECK: on every step it is met; NOTE, SHOW,
                             // TALLY: on every step it is reached
    const ScnStage *part;    // PART: the nested table
};

// Walks the table (ended by an SCN_STAGE_END) on the scene: true when a stage held, which
// ends the step. data is handed to the stages' functions.
bool scnRunStages(CGVScene *scene, const ScnStage *stages, void *data);

// The scene of a tutorial's step (its instance is the scene's scenario state; see scnResume).
CGVScene *scnStageScene(void *state);

// ---------------------------------------------------------------- table rows

constexpr ScnStage scnLatch(const char *key, const char *text, ScnStageTest met, ScnStageDo guide = nullptr,
                            ScnStageDo action = nullptr) {
    return ScnStage{SCN_STAGE_LATCH, 0, 0, scnKey(key), text, 0, 0, 0, met, guide, action, nullptr};
}
constexpr ScnStage scnCheck(const char *key, const char *text, ScnStageTest met, ScnStageDo guide = nullptr,
                            ScnStageDo action = nullptr) {
    return ScnStage{SCN_STAGE_CHECK, 0, 0, scnKey(key), text, 0, 0, 0, met, guide, action, nullptr};
}
constexpr ScnStage scnShow(const char *key, const char *text, uint8_t status, uint32_t steps,
                           ScnStageDo guide = nullptr, uint8_t flags = 0) {
    return ScnStage{SCN_STAGE_SHOW, status, flags, scnKey(key), text, steps, 0, 0, nullptr, guide, nullptr, nullptr};
}
constexpr ScnStage scnTally(const char *key, const char *text, uint8_t status, uint32_t steps,
                            ScnStageDo guide = nullptr, uint8_t flags = 0) {
    return ScnStage{SCN_STAGE_TALLY, status, flags, scnKey(key), text, steps, 0, 0, nullptr, guide, nullptr, nullptr};
}
constexpr ScnStage scnNote(const char *key, const char *text, uint8_t status, ScnStageDo guide = nullptr,
                           ScnStageDo action = nullptr) {
    return ScnStage{SCN_STAGE_NOTE, status, SCN_STAGE_GUIDE_ALWAYS, scnKey(key), text, 0, 0, 0, nullptr, guide, action,
                    nullptr};
}
constexpr ScnStage scnMark(const char *key, const char *text, ScnStageTest met) {
    return ScnStage{SCN_STAGE_MARK, 0, 0, scnKey(key), text, 0, 0, 0, met, nullptr, nullptr, nullptr};
}
constexpr ScnStage scnWait(uint32_t point, uint32_t steps) {
    return ScnStage{SCN_STAGE_WAIT, 0, 0, 0, nullptr, steps, point, 0, nullptr, nullptr, nullptr, nullptr};
}
constexpr ScnStage scnGuard(const char *key, const char *text, uint8_t status, ScnStageTest met,
                            ScnStageDo guide = nullptr) {
    return ScnStage{SCN_STAGE_GUARD, status, 0, scnKey(key), text, 0, 0, 0, met, guide, nullptr, nullptr};
}
// A custom stage; key and text may be null for one without a message.
constexpr ScnStage scnCustom(const char *key, const char *text, ScnStageTest stage, ScnStageDo guide = nullptr) {
    return ScnStage{SCN_STAGE_CUSTOM, 0, 0, key ? scnKey(key) : 0, text, 0, 0, 0, stage, guide, nullptr, nullptr};
}
constexpr ScnStage scnPart(const ScnStage *part, uint32_t belowStep, ScnStageTest enter = nullptr) {
    return ScnStage{SCN_STAGE_PART, 0, 0, 0, nullptr, 0, belowStep, 0, enter, nullptr, nullptr, part};
}
constexpr ScnStage scnEnd() {
    return ScnStage{SCN_STAGE_END, 0, 0, 0, nullptr, 0, 0, 0, nullptr, nullptr, nullptr, nullptr};
}
// The same stage with feature bits cleared from the lock when it is reached.
constexpr ScnStage scnUnlocking(ScnStage stage, uint32_t bits) {
    stage.unlock = bits;
    return stage;
}
