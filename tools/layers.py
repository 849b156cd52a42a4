#!/usr/bin/env python3
"""The include check: every #include "..." in src/, Vorn/ and tarnwell_audio/ must point down
or across the layers HACKING.md's "Layout and conventions" names, never up:

  0 libraries   Vorn/, tarnwell_audio/ (include nothing of the game)
  1 foundation  src/GL/, src/format/, src/res/ and the game's base modules (files, IDs,
                random numbers, art, goods, the registry, the step order, the game settings, the
                player's options, the process-wide state every layer names)
  2 world floor the map, the paths and their search, power, the sea, the ID maps, tiles/
  3 objects     structures/ and vehicles/ (their windows, draw and render files excepted)
  4 world       the scene record, its save and hash, the event log, contracts/, cards/, the
                scenario state, the action layer and the network session
  5 screen      gui/, tool/, menus/, views, painting, the tutorials' scripts, every window
  6 shell       Main*, the wiring and the frame loop

Usage: tools/layers.py [top of the tree]. Prints each include that runs back up and exits 1
when there is one that is not an exception below, or when a root module of src/ has no
layer here or no mention in HACKING.md's layout section."""
import os
import re
import sys

LIB, FOUNDATION, FLOOR, OBJECTS, WORLD, SCREEN, SHELL = range(7)
NAMES = ['library', 'foundation', 'world floor', 'structures/vehicles', 'world', 'screen', 'shell']

# src/ root modules by layer (the name without its extension).
ROOT_MODULES = {
    FOUNDATION: 'Achievements CGV CGVArt CGVIO CGVId CGVRandom Colorize GameConf Heap MIDI Markov Options Plane Process '
                'Refusal Resources SafeFile StepOrder StrAllocPrint',
    FLOOR: 'CGVIDMap Map MapEdit MapGen MapIO MapPortals PathFailure PathSearch Paths Power SceneAccess Sea '
           'StructureRecord',
    WORLD: 'CGVNet CGVNetCommon CGVNetJoin CGVNetKit CGVNetLobby CGVNetLockstep CGVNetMessage '
           'CGVNetNames CGVNetServer CGVNetServerDelivery CGVNetServerKit CGVNetServerLobby CGVNetServerRelay EventLog '
           'Scene SceneIO StateHash',
    SCREEN: 'AchievementBadge CGVPaint CGVScreenshot ErrorMessages EventLogTicker MapPick MapRender ModelPreview '
            'Particle Playlist SceneScreen SceneStatus SeaRender Views ViewsCam',
    SHELL: 'Main MainProgram MainShared SceneControl SceneNet SceneRun Wiring',
}
ROOT_LAYER = {name: layer for layer, names in ROOT_MODULES.items() for name in names.split()}
FOLDER_LAYER = {'GL': FOUNDATION, 'format': FOUNDATION, 'res': FOUNDATION, 'tiles': FLOOR,
                'structures': OBJECTS, 'vehicles': OBJECTS, 'contracts': WORLD, 'cards': WORLD,
                'scenario': SCREEN, 'gui': SCREEN, 'tool': SCREEN, 'menus': SCREEN}
# Files of a model folder that belong to the screen: windows, views, drawing, sounds of the
# camera, the player's UI.
SCREEN_FILE = re.compile(r'(Window|UI|Draw|Render|View)\w*\.(h|cpp)$')
# Screen files of a model folder whose names do not say so: the build-trains window, the train
# list and the vehicle swapper (components of the train windows), the trains' sounds.
SCREEN_FILES = {'src/vehicles/' + f for f in ('TrainBuild.h', 'TrainBuild.cpp', 'TrainList.h', 'TrainList.cpp',
                                               'TrainVehicleSwapper.h', 'TrainVehicleSwapper.cpp', 'TrainSound.cpp',
                                               'TrainWindowKit.h')}
# The world files in a screen folder.
WORLD_FILES = {'src/scenario/Scenario.h', 'src/scenario/Scenario.cpp', 'src/scenario/Scenario.kiv'}

# Includes that run up on purpose: (including file, included file, why).
EXCEPTIONS = [
    # The map's file reader reads every structure and train of a saved map.
    ('src/MapIO.cpp', 'src/structures/*', 'the map file holds the structures'),
    ('src/MapIO.cpp', 'src/vehicles/*', 'the map file holds the trains'),
    ('src/MapIO.cpp', 'src/Scene.h', 'the map file holds the scene\'s objects: it fills their ID maps, the docks, '
     'the Train Core and the event log of the scene whose map it reads'),
    # The scene record is the world every world module acts on: structures, vehicles and the
    # world's parts reach it (structure->scene, train->scene) though it holds them.
    ('src/structures/*', 'src/Scene.h', 'an object reaches its world'),
    ('src/vehicles/*', 'src/Scene.h', 'an object reaches its world'),
    # A refused action shows its popup only to the player who issued it: the refusal channel
    # asks the action layer which action is running and whose it is.
    ('src/Refusal.cpp', 'src/CGVNetMessage.h', 'the running action and its issuer'),
    # The structures' and trains' actions are game actions of the action layer.
    ('src/structures/*', 'src/CGVNetMessage.h', 'game actions are declared by the action layer'),
    ('src/vehicles/*', 'src/CGVNetMessage.h', 'game actions are declared by the action layer'),
]


def layer_of(path):
    if path.startswith(('Vorn/', 'tarnwell_audio/')):
        return LIB
    if not path.startswith('src/'):
        return None
    rest = path[4:]
    if path in WORLD_FILES:
        return WORLD
    if path in SCREEN_FILES:
        return SCREEN
    if '/' in rest:
        folder = rest.split('/')[0]
        layer = FOLDER_LAYER.get(folder)
        if layer in (OBJECTS, WORLD) and SCREEN_FILE.search(rest):
            return SCREEN
        return layer
    name = rest.split('.')[0]
    return ROOT_LAYER.get(name)


def matches(pattern, path):
    return path == pattern or (pattern.endswith('/*') and path.startswith(pattern[:-1]))


def main():
    top = sys.argv[1] if len(sys.argv) > 1 else '.'
    os.chdir(top)
    unknown, unclassified = [], []
    for base in ('src', 'Vorn/src', 'tarnwell_audio/src'):
        for dp, _, files in os.walk(base):
            for f in sorted(files):
                if not f.endswith(('.h', '.cpp', '.inl', '.kiv')):
                    continue
                path = os.path.join(dp, f)
                here = layer_of(path)
                if here is None:
                    unclassified.append(path)
                    continue
                for n, line in enumerate(open(path, encoding='utf-8', errors='replace'), 1):
                    m = re.match(r'\s*#\s*include\s+"([^"]+)"', line)
                    if not m:
                        continue
                    target = m.group(1)
                    there = layer_of(target)
                    if there is None or there <= here:
                        continue
                    if here == LIB and there > LIB:
                        pass  # a library including the game is never excepted
                    elif any(matches(a, path) and matches(b, target) for a, b, _ in EXCEPTIONS):
                        continue
                    unknown.append('%s:%d: %s (%s) includes %s (%s)' % (path, n, path, NAMES[here], target,
                                                                        NAMES[there]))
    status = 0
    # The developers' guide's layout section names every root module of src/ (and so its layer).
    guide = open('HACKING.md', encoding='utf-8').read()
    start = guide.find('## Layout and conventions')
    section = guide[start:guide.find('\n## ', start + 1)] if start >= 0 else ''
    for name in sorted(ROOT_LAYER):
        if not re.search(r'`(src/)?' + re.escape(name) + r'(\.h|\.cpp|\*)?`', section):
            print('HACKING.md: the layout section does not name the module %s' % name)
            status = 1
    for u in unclassified:
        print('%s: no layer: add it to tools/layers.py' % u)
        status = 1
    for u in unknown:
        print(u)
        status = 1
    if status:
        print('layers: an include runs back up across the layers (see tools/layers.py)')
    return status


if __name__ == '__main__':
    sys.exit(main())
