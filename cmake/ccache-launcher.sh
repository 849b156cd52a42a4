#!/bin/sh
# The builds' compiler launcher: ccache (the first argument) with the compile after it.
# Every compile is cached in depend mode: keyed by its command line, its source's bytes and
# the bytes of every header it read, as the compiler's dependency file lists them (the builds
# write one for each compile). In its default mode ccache looks a compile up by its
# preprocessed text, and on a miss runs the preprocessor before the compile: a build from an
# empty cache (a fresh clone, a fresh machine) took a fifth more processor time than one
# without ccache, in depend mode a tenth.
# A precompiled header must be keyed by its headers' bytes anyway: GCC keeps in it the
# checksum of each header it read once (#pragma once) and later knows the header again by
# those bytes alone, but the preprocessed text has no comments: a header whose comments differ
# (another clone, an edit) got a precompiled header made from the other bytes, and a test
# that included the header again defined everything in it twice.
# ccache takes a compile that uses a precompiled header only with these two kinds of
# sloppiness allowed.
ccache=$1
shift
CCACHE_DEPEND=true
CCACHE_SLOPPINESS=pch_defines,time_macros
export CCACHE_DEPEND CCACHE_SLOPPINESS
exec "$ccache" "$@"
