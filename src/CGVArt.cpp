/*
 * Fills the global art record cgvArt with the addresses of members of the game's resource sets:
 * fonts, tex, sounds and the icons record of spr. Each array member is filled element by element
 * from the set's array of the same name. Each single-sprite member takes element 0 of the matching
 * set array. Only addresses are copied, so nothing is loaded or drawn here.
 */
#include "src/CGVArt.h"

#include "src/res/ResourceSets.h"

// The one art record every module reads; its members stay null until cgvArtLoad runs.
CGVArt cgvArt;

void cgvArtLoad() {
    // The short alias only keeps the long list of assignments readable; every write goes to the
    // global record.
    CGVArt &a = cgvArt;
    a.ubuntu12 = &fonts.ubuntu12;
    a.ubuntu12M = &fonts.ubuntu12M;

    a.resources = &tex.icons.resources;
    a.achievementShine = &tex.achievementShine;
    a.achievementBorder = &tex.achievementBorder;

    a.ev_bad = &sounds.ev_bad;
    a.ev_neutral = &sounds.ev_neutral;
    a.ev_minor = &sounds.ev_minor;
    a.ev_stuck = &sounds.ev_stuck;
    a.ev_angry = &sounds.ev_angry;
    a.ev_victory = &sounds.ev_victory;
    a.ev_gameover = &sounds.ev_gameover;
    a.ev_attn = &sounds.ev_attn;
    a.ev_reminder = &sounds.ev_reminder;
    a.ev_achievement = &sounds.ev_achievement;
    a.ev_wakeup = &sounds.ev_wakeup;
    a.ev_fail = &sounds.ev_fail;
    a.ev_news = &sounds.ev_news;
    a.ev_disconnect = &sounds.ev_disconnect;
    a.ev_catastrophic = &sounds.ev_catastrophic;

    // Each sprite below comes from the icons record of the sprite set.
    auto &i = spr.icons;
    // The count of 16 matches both goods[16] and the sixteen good icons, so good index k shows
    // resources[k].
    for (int k = 0; k < 16; k++) a.goods[k] = &i.resources[k];
    // A member that is not an array takes element 0 of its set array, the first sprite of that
    // icon.
    a.unavailable = &i.unavailable[0];
    // Only the first three reputation sprites are taken, filling reputation[3].
    for (int k = 0; k < 3; k++) a.reputation[k] = &i.reputation[k];
    a.scales = &i.scales[0];
    a.harvest = &i.harvest[0];
    for (int k = 0; k < 8; k++) a.status[k] = &i.status[k];
    a.anger = &i.anger[0];
    // One-element array members such as discard get element 0 of their set array, the same as the
    // single members.
    a.discard[0] = &i.discard[0];
    a.death = &i.death[0];
    a.go[0] = &i.go[0];
    a.coin = &i.coin[0];
    a.alarmBell = &i.alarmBell[0];
    a.paper = &i.paper[0];
    a.disconnect = &i.disconnect[0];
    a.vicBorder = &i.vicBorder[0];
    a.electricity[0] = &i.electricity[0];
    a.housing = &i.housing[0];
    a.crate = &i.crate[0];
    a.victoryConditions12 = &i.victoryConditions12[0];
    a.anyCargo = &i.anyCargo[0];
    a.hourglass = &i.hourglass[0];
    a.miniDodo = &i.miniDodo[0];
    a.petroleumLimit = &i.petroleumLimit[0];
    a.biofuel = &i.biofuel[0];
    a.miniHermes = &i.miniHermes[0];
    for (int k = 0; k < 2; k++) a.landscaping12[k] = &i.landscaping12[k];
    a.tree = &i.tree[0];
    a.halo = &i.halo[0];
    a.noDice = &i.noDice[0];
    a.exports[0] = &i.exports[0];
    a.repeat = &i.repeat[0];
    a.timeUnit = &i.timeUnit[0];
    a.imports[0] = &i.imports[0];
    a.minedOut = &i.minedOut[0];
    a.multiCrate = &i.multiCrate[0];
    a.miniMamut = &i.miniMamut[0];
    a.miniSpingaru = &i.miniSpingaru[0];
    a.reputation16[0] = &i.reputation16[0];
    a.cards12 = &i.cards12[0];
    a.snowflake = &i.snowflake[0];
    a.star[0] = &i.star[0];
    a.calendar = &i.calendar[0];
    // weather[3] takes elements 0 to 2 of the set's weather array.
    for (int k = 0; k < 3; k++) a.weather[k] = &i.weather[k];
}
