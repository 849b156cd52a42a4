// The stage runner (see Stages.h).
#include "src/scenario/Stages.h"

#include "src/Scene.h"

namespace {

// The stage's message: the existing one, else a new one with the stage's text.
CGVScenarioMessage *messageOf(CGVScene *scene, const ScnStage *stage) {
    return scnMessage(scene, stage->key, "%s", stage->text ? stage->text : "");
}

void setStatus(CGVScenarioMessage *m, uint8_t status) {
    if (status != SCN_STAGE_KEEP_STATUS) m->status = status;
}

// Runs one stage: true when it holds (the step ends with it).
bool runStage(ScnStageRun *run) {
    CGVScene *scene = run->scene;
    const ScnStage *stage = run->stage;
    // The unlock is applied as soon as the stage is reached, before its kind is looked at, so even
    // a WAIT or an already done LATCH clears these bits on every step it is reached.
    if (stage->unlock) scene->state.featureLock &= ~stage->unlock;
    bool holds = false;
    switch (stage->kind) {
    case SCN_STAGE_LATCH: {
        CGVScenarioMessage *m = run->message = messageOf(scene, stage);
        // A done latch skips met and action and does not hold, so its action runs only once and
        // the walk goes on to the next stage.
        if (m->status == SCN_MSG_DONE) break;
        if (stage->met(run)) {
            m->status = SCN_MSG_DONE;
            if (stage->action) stage->action(run);
        } else {
            holds = true;
        }
        break;
    }
    case SCN_STAGE_CHECK: {
        CGVScenarioMessage *m = run->message = messageOf(scene, stage);
        if (stage->met(run)) {
            m->status = SCN_MSG_DONE;
            if (stage->action) stage->action(run);
        } else {
            m->status = SCN_MSG_OPEN;
            // A failed check drops the messages made after its own, so the stages after it start
            // again once it is met.
            scnRewind(scene, m);
            holds = true;
        }
        break;
    }
    case SCN_STAGE_SHOW: {
        CGVScenarioMessage *m = run->message = messageOf(scene, stage);
        setStatus(m, stage->status);
        // The counter stops at count: with count 300 the stage holds while the counter goes from 0
        // to 299, then stays at 300 and no longer holds.
        if (m->counter < stage->count) {
            m->counter++;
            holds = true;
        }
        if (stage->action) stage->action(run);
        break;
    }
    case SCN_STAGE_TALLY: {
        CGVScenarioMessage *m = run->message = messageOf(scene, stage);
        setStatus(m, stage->status);
        // The old counter value is compared: with count 2, counters 0 and 1 hold; on the next step
        // 2 fails and the counter keeps rising to 3, unlike SHOW.
        holds = m->counter++ < stage->count;
        if (stage->action) stage->action(run);
        break;
    }
    case SCN_STAGE_NOTE:
        setStatus(run->message = messageOf(scene, stage), stage->status);
        if (stage->action) stage->action(run);
        break;
    case SCN_STAGE_MARK: {
        CGVScenarioMessage *m = run->message = messageOf(scene, stage);
        m->status = stage->met(run) ? SCN_MSG_DONE : SCN_MSG_OPEN;
        break;
    }
    case SCN_STAGE_WAIT:
        holds = scnDelay(scene, stage->point, stage->count);
        break;
    case SCN_STAGE_GUARD:
        if (stage->met(run)) {
            scnUnmessage(scene, stage->key);
        } else {
            setStatus(run->message = messageOf(scene, stage), stage->status);
            holds = true;
        }
        break;
    case SCN_STAGE_CUSTOM:
        if (stage->key) run->message = messageOf(scene, stage);
        holds = stage->met(run);
        break;
    case SCN_STAGE_PART:
        // A point of 0 and a null met both mean the part is always entered; if a nested stage
        // holds, the outer walk ends too.
        if ((!stage->point || run->state->step < stage->point) && (!stage->met || stage->met(run)))
            holds = scnRunStages(scene, stage->part, run->data);
        break;
    default:
        break;
    }
    // NOTE rows never hold, so scnNote sets GUIDE_ALWAYS to let their guide run at all.
    if (stage->guide && scene->hasScreen && (holds || (stage->flags & SCN_STAGE_GUIDE_ALWAYS))) stage->guide(run);
    return holds;
}

}  // namespace

bool scnRunStages(CGVScene *scene, const ScnStage *stages, void *data) {
    for (const ScnStage *stage = stages; stage->kind != SCN_STAGE_END; stage++) {
        // Each stage gets a fresh run with a null message, so data is the only thing passed from
        // one stage to the next.
        ScnStageRun run{scene, &scene->scenarioState, nullptr, data, stage};
        if (runStage(&run)) return true;
    }
    return false;
}

CGVScene *scnStageScene(void *state) { return static_cast<CGVScenarioState *>(state)->scene; }
