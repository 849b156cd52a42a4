#!/bin/sh
# The builds' compiler launcher: ccache (the first argument) with the compile after it.
# ccache takes a compile that uses a precompiled header only with these two kinds of
# sloppiness allowed.
# A precompiled header is cached in depend mode: keyed by the bytes of every header it read,
# as the compiler's dependency file lists them. GCC keeps in it the checksum of each header
# it read once (#pragma once) and later knows the header again by those bytes alone, but
# ccache's preprocessor mode hashes the preprocessed text, which has no comments: a header
# whose comments differ (another clone, an edit) got a precompiled header made from the other
# bytes, and a test that included the header again defined everything in it twice.
ccache=$1
shift
for arg do
  case $arg in
    *.gch) CCACHE_DEPEND=true; export CCACHE_DEPEND ;;
  esac
done
CCACHE_SLOPPINESS=pch_defines,time_macros
export CCACHE_SLOPPINESS
exec "$ccache" "$@"
