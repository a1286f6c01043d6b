# SPDX-License-Identifier: GPL-3.0-or-later
# Sourced by scripts/test and scripts/test-portable from the checkout's root: the options their
# CMake configurations share, in the array cmake_args.
#   ENC_WERROR=ON (set by CI) turns every compiler warning into an error.
#   ccache is used when present. Paths below the checkout count relative to it, so that another
#   clone or worktree of the same sources reuses what ccache holds (their debug information then
#   names the first one's folder).
cmake_args=(-DENC_WERROR="${ENC_WERROR:-OFF}")
if command -v ccache >/dev/null; then
  cmake_args+=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD} CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-true}
fi
