// The electricity grid and the weather (see Power.h).
#include "src/Power.h"

#include <cstring>

#include "Vorn/src/Audio.h"
#include "Vorn/src/Exception.h"
#include "src/CGVIO.h"
#include "src/SceneAccess.h"
#include "src/StepOrder.h"
#include "src/res/ResourceSets.h"

// The low 48 bits, the range of the weather generator's state.
static const char VORN_SRC[] = "src/Power";

static constexpr uint64_t MASK48 = (uint64_t(1) << 48) - 1;

// Advances the generator one step modulo 2^48, then returns bits 16..47 reduced below n, so n = 0
// would divide by zero. The 64-bit product may wrap, but its low 48 bits stay correct. Example: if
// the new state >> 16 is 1234 and n is 501, the draw is 232.
uint32_t cgvPowerDraw(CGVPower *power, uint64_t n) {
    power->weatherState = (power->weatherState * power->weatherMultiplier + power->weatherAddend) & MASK48;
    return uint32_t((power->weatherState >> 16) % n);
}

// The ceiling of 255 × min(supply, demand) / demand, so any supply gives at least 1 and full or
// surplus supply gives 255. Example: demand 1000 and supply 401 give (102255 + 999) / 1000 = 103.
// With no demand the ratio is 255 only if some capacity exists.
uint8_t cgvPowerRatio(uint64_t lastDemand, uint64_t lastSupply, uint64_t lastCapacity) {
    if (lastDemand == 0) return lastCapacity > 0 ? 255 : 0;
    uint64_t supplied = lastSupply < lastDemand ? lastSupply : lastDemand;
    // In 128 bits: a loaded section may hold sums near 2^64.
    return uint8_t(((unsigned __int128)supplied * 255 + lastDemand - 1) / lastDemand);
}

// ---------------------------------------------------------------- sounds

// Sounds are harmless without audio: a sound that was never loaded has no sampler.
static void loopStart(Sound *s) {
    if (s->impl) soundLoop(s);
}
static void loopStop(Sound *s) {
    if (s->impl) soundStop(s);
}
static void loopVolume(Sound *s, double volume) {
    if (s->impl) soundVolume(s, float(volume));
}

static double cube(double v) { return v * v * v; }

// Each gain is the cube of the weather value over a fixed divisor, so at most about 0.037 for
// rain, 0.064 for wind and 0.023 for the birds, which follow the sun. Rain at 600 gives 0.2^3 =
// 0.008.
static void setVolumes(const CGVPower *power) {
    loopVolume(&sounds.rain, cube(power->rain.current / 3000.0));
    loopVolume(&sounds.wind, cube(power->wind.current / 2500.0));
    loopVolume(&sounds.birds, cube(power->sun.current / 3500.0));
}

static void stopLoops() {
    loopStop(&sounds.wind);
    loopStop(&sounds.rain);
    loopStop(&sounds.birds);
}

static void startLoops() {
    loopStart(&sounds.wind);
    loopStart(&sounds.rain);
    loopStart(&sounds.birds);
}

// The scene's audio listener: (active, second) both zero stops the loops, anything else
// starts them again.
static void audioListener(Listener *key, void *subject, int arg) {
    (void)key;
    if (reinterpret_cast<uintptr_t>(subject) == 0 && arg == 0) stopLoops();
    else startLoops();
}

// The grid whose game started the loops. The loops are shared by every game record, so only
// that grid's disposal stops them: a game built and dropped beside it (a failed quick load)
// leaves the running game's ambience playing.
static CGVPower *soundsOwner;

const CGVPower *cgvPowerSoundsOwner() { return soundsOwner; }

// Takes the loops over from any earlier owner, so from here on only this grid's disposal stops
// them.
void cgvPowerSoundsStart(CGVPower *power) {
    soundsOwner = power;
    setVolumes(power);
    startLoops();
}

// ---------------------------------------------------------------- life

void cgvPowerDispose(Disposable *d) {
    // The cast works because d is CGVPower's first member.
    auto *power = reinterpret_cast<CGVPower *>(d);
    // A grid that does not own the loops leaves them playing.
    if (soundsOwner != power) return;
    soundsOwner = nullptr;
    stopLoops();
}

void cgvPowerInit(CGVPower *power, CGVScene *scene) {
    // Until cgvPowerBegin or cgvPowerLoad runs, all weather is zero with min = max = 0, so a
    // step's draw is below 1 and never divides by zero.
    std::memset(static_cast<void *>(power), 0, sizeof *power);
    disposableInitL(__func__, VORN_SRC, __LINE__, &power->d, cgvPowerDispose);
    power->d.name = "Power";
    power->scene = scene;
    listenerAdd(sceneAudioListeners(scene), Listener{&power->d, audioListener, power, nullptr, 0, 0});
    instanceListAdd(sceneStepList(scene), &power->d, cgvPowerStep, CGV_STEP_POWER_GRID, INSTANCE_LIST_AUTO_SEQUENCE);
}

// The draws run in a fixed order, so a seed always gives the same weather. Rain's min falls in
// 0..500 and wind's in 0..250, each max in min..1000 and each current in min..max. The sun's floor
// is 1000 - rain.max: rain.max 700 gives sun a min of 300 and a max of 300..1000.
void cgvPowerBegin(CGVPower *power, uint64_t seed) {
    power->weatherMultiplier = 0x5DEECE66Dull;
    power->weatherAddend = 11;
    power->weatherState = (seed ^ 0x5DEECE66Dull) & MASK48;
    CGVWeather &rain = power->rain, &wind = power->wind, &sun = power->sun;
    rain.min = cgvPowerDraw(power, 501);
    rain.max = rain.min + cgvPowerDraw(power, 1001 - rain.min);
    rain.current = rain.target = rain.min + cgvPowerDraw(power, rain.max - rain.min + 1);
    wind.min = cgvPowerDraw(power, 251);
    wind.max = wind.min + cgvPowerDraw(power, 1001 - wind.min);
    wind.current = wind.target = wind.min + cgvPowerDraw(power, wind.max - wind.min + 1);
    sun.min = 1000 - rain.max;
    sun.max = sun.min + cgvPowerDraw(power, uint64_t(rain.max) + 1);
    sun.current = sun.target = sun.min + cgvPowerDraw(power, sun.max - sun.min + 1);
}

// Moves one unit per call, so any target within 0..1000 is reached in at most 1000 steps, and the
// value stays in min..max.
static void drift(CGVWeather *w) {
    if (w->current < w->target) w->current++;
    else if (w->current > w->target) w->current--;
}

// Uniform in min..max; the bounds keep what cgvPowerBegin or a load set.
static void newTarget(CGVPower *power, CGVWeather *w) {
    w->target = w->min + cgvPowerDraw(power, uint64_t(w->max) + 1 - w->min);
}

// Moves each running sum into its last-step field and zeroes it for the next step, raising the
// game's maxima, then derives the ratio that consumers read in the next step.
void cgvPowerStep(void *instance) {
    auto *power = static_cast<CGVPower *>(instance);
    power->lastDemand = power->demand;
    if (power->lastDemand > power->maxDemand) power->maxDemand = power->lastDemand;
    power->demand = 0;
    power->lastSupply = power->supply;
    if (power->lastSupply > power->maxSupply) power->maxSupply = power->lastSupply;
    power->supply = 0;
    power->lastCapacity = power->capacity;
    if (power->lastCapacity > power->maxCapacity) power->maxCapacity = power->lastCapacity;
    power->capacity = 0;
    power->ratio = cgvPowerRatio(power->lastDemand, power->lastSupply, power->lastCapacity);

    // In each 3600-step period rain is redrawn at 600, wind at 1800 and sun at 3000, so the
    // generator advances exactly three times per period.
    uint64_t t = sceneClockSteps(power->scene) % 3600;
    if (t == 600) newTarget(power, &power->rain);
    else if (t == 1800) newTarget(power, &power->wind);
    else if (t == 3000) newTarget(power, &power->sun);
    drift(&power->rain);
    drift(&power->wind);
    drift(&power->sun);
    setVolumes(power);
}

void cgvPowerOutputAdd(CGVPower *power, uint64_t minimum, uint64_t maximum) {
    power->minimumOutput += minimum;
    power->maximumOutput += maximum;
}

void cgvPowerOutputRemove(CGVPower *power, uint64_t minimum, uint64_t maximum) {
    // Clamps at 0 instead of wrapping: removing 8 from 5 leaves 0.
    power->minimumOutput = power->minimumOutput > minimum ? power->minimumOutput - minimum : 0;
    power->maximumOutput = power->maximumOutput > maximum ? power->maximumOutput - maximum : 0;
}

// ---------------------------------------------------------------- save and load

static void writeWeather(OutputStream *out, const CGVWeather *w) {
    cgvIOWriteU(out, w->min);
    cgvIOWriteU(out, w->max);
    cgvIOWriteU(out, w->current);
    cgvIOWriteU(out, w->target);
}

// Bounds out of order or range would make a later draw divide by zero (max + 1 - min = 0)
// or drift outside the range: such a record is refused.
static void readWeather(InputStream *in, CGVWeather *w, const char *name) {
    // Filled in a local and stored only once checked, so a refused record leaves *w untouched.
    CGVWeather r;
    r.min = cgvIOReadU(in);
    r.max = cgvIOReadU(in);
    r.current = cgvIOReadU(in);
    r.target = cgvIOReadU(in);
    if (r.min > r.max || r.max > 1000 || r.current < r.min || r.current > r.max || r.target < r.min ||
        r.target > r.max)
        THROW(EX_BAD_DATA, "Bad %s weather: min %u, max %u, current %u, target %u", name, r.min, r.max, r.current,
              r.target);
    *w = r;
}

void cgvPowerSave(CGVPower *power, OutputStream *out) {
    // The layout is the tag, the version, the three generator words, rain, wind and sun, then the
    // six last-step and highest sums, in the order cgvPowerLoad reads them. The running sums, the
    // output totals and the ratio are not written.
    cgvIOWriteU(out, cgvTag("POWR"));
    cgvIOWriteU(out, CGV_POWER_VERSION);
    cgvIOWriteU64(out, power->weatherState);
    cgvIOWriteU64(out, power->weatherMultiplier);
    cgvIOWriteU64(out, power->weatherAddend);
    writeWeather(out, &power->rain);
    writeWeather(out, &power->wind);
    writeWeather(out, &power->sun);
    cgvIOWriteU64(out, power->lastDemand);
    cgvIOWriteU64(out, power->lastSupply);
    cgvIOWriteU64(out, power->lastCapacity);
    cgvIOWriteU64(out, power->maxDemand);
    cgvIOWriteU64(out, power->maxSupply);
    cgvIOWriteU64(out, power->maxCapacity);
}

void cgvPowerLoad(CGVPower *power, InputStream *in) {
    cgvIOExpectU(in, "Power State", cgvTag("POWR"));
    uint32_t version = cgvIOReadU(in);
    if (version > CGV_POWER_VERSION) THROW(EX_BAD_DATA, "Unsupported power state version %u", version);
    // Read into a copy: a refused section leaves the record as it was.
    CGVPower r = *power;
    r.weatherState = cgvIOReadU64(in);
    r.weatherMultiplier = cgvIOReadU64(in);
    r.weatherAddend = cgvIOReadU64(in);
    readWeather(in, &r.rain, "rain");
    readWeather(in, &r.wind, "wind");
    readWeather(in, &r.sun, "sun");
    r.lastDemand = cgvIOReadU64(in);
    r.lastSupply = cgvIOReadU64(in);
    r.lastCapacity = cgvIOReadU64(in);
    // A version 0 section ends before the highest sums, so the record keeps the maxima it already
    // held.
    if (version >= 1) {
        r.maxDemand = cgvIOReadU64(in);
        r.maxSupply = cgvIOReadU64(in);
        r.maxCapacity = cgvIOReadU64(in);
    }
    // Only the saved fields are copied back: the running sums, the output totals, the scene and
    // the disposal record stay as they were. The mask keeps the state within 48 bits.
    power->weatherState = r.weatherState & MASK48;
    power->weatherMultiplier = r.weatherMultiplier;
    power->weatherAddend = r.weatherAddend;
    power->rain = r.rain;
    power->wind = r.wind;
    power->sun = r.sun;
    power->lastDemand = r.lastDemand;
    power->lastSupply = r.lastSupply;
    power->lastCapacity = r.lastCapacity;
    power->maxDemand = r.maxDemand;
    power->maxSupply = r.maxSupply;
    power->maxCapacity = r.maxCapacity;
    // The ratio is not saved; it is derived again from the loaded sums.
    power->ratio = cgvPowerRatio(power->lastDemand, power->lastSupply, power->lastCapacity);
}
