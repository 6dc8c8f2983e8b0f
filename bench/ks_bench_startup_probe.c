// Preloaded by ks_bench_startup into the programs it starts: writes the
// monotonic time, in nanoseconds, at which main() is entered to the file
// named by KS_BENCH_MAIN_TIME, so that the loading of the program and its
// libraries can be told from what main() does.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

typedef int (*MainFunction)(int, char **, char **);
typedef int (*StartMain)(MainFunction, int, char **, void (*)(void), void (*)(void), void (*)(void), void *);

static MainFunction real_main;

static int timedMain(int argc, char **argv, char **envp) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    const char *name = getenv("KS_BENCH_MAIN_TIME");
    // Only the program started by the benchmark, not the ones it starts.
    FILE *file = name ? fopen(name, "wx") : NULL;
    if (file) {
        fprintf(file, "%lld\n", (long long)now.tv_sec * 1000000000LL + now.tv_nsec);
        fclose(file);
    }
    unsetenv("KS_BENCH_MAIN_TIME");
    return real_main(argc, argv, envp);
}

int __libc_start_main(MainFunction main_function, int argc, char **argv, void (*init)(void), void (*fini)(void),
                      void (*rtld_fini)(void), void *stack_end) {
    StartMain real = (StartMain)dlsym(RTLD_NEXT, "__libc_start_main");
    real_main = main_function;
    return real(timedMain, argc, argv, init, fini, rtld_fini, stack_end);
}
