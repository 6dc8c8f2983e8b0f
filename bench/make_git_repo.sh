#!/bin/sh
# Builds a git working copy of 100,000 files in 1,000 folders, commits it,
# then changes 1% of the files and adds 1% untracked ones.
# usage: make_git_repo.sh FOLDER [FOLDERS [FILES_PER_FOLDER]]
set -eu
dest=${1:?usage: make_git_repo.sh FOLDER [FOLDERS [FILES_PER_FOLDER]]}
folders=${2:-1000}
per=${3:-100}

if [ -e "$dest" ]; then
    echo "make_git_repo.sh: $dest exists" >&2
    exit 1
fi
mkdir -p "$dest"
cd "$dest"

# Keep the user's configuration out of the way.
export GIT_CONFIG_NOSYSTEM=1
export GIT_CONFIG_GLOBAL=/dev/null
export GIT_AUTHOR_NAME=bench GIT_AUTHOR_EMAIL=bench@example.com
export GIT_COMMITTER_NAME=bench GIT_COMMITTER_EMAIL=bench@example.com

git init -q -b main .
# No background gc: it would compete with the timings and with the cleanup.
git config gc.auto 0
git config maintenance.auto false
awk -v folders="$folders" -v per="$per" 'BEGIN {
    for (d = 0; d < folders; d++) {
        dir = sprintf("d%04d", d)
        system("mkdir -p " dir)
        for (f = 0; f < per; f++) {
            name = sprintf("%s/file%03d.txt", dir, f)
            printf("folder %d file %d\nsecond line\n", d, f) > name
            close(name)
        }
    }
}'
git add -A
git commit -q -m "bench tree"

# 1% modified and 1% untracked: one file of every hundred in each case.
awk -v folders="$folders" -v per="$per" 'BEGIN {
    n = 0
    for (d = 0; d < folders; d++) {
        for (f = 0; f < per; f++) {
            if (n % 100 == 0) {
                name = sprintf("d%04d/file%03d.txt", d, f)
                printf("changed\n") >> name
                close(name)
                extra = sprintf("d%04d/new%03d.txt", d, f)
                printf("untracked\n") > extra
                close(extra)
            }
            n++
        }
    }
}'
git status --porcelain=v2 -z -uall >/dev/null
