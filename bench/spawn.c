// SPDX-License-Identifier: MIT
// Runs a program COUNT times, one after another, each with its standard input
// opened from a file and its standard output sent to a file (default
// /dev/null), and fails as soon as one run fails. One spawn costs about a
// millisecond, so the benchmark times loops of many; this loop adds far less
// than a shell would.
//
//   spawn [-i INPUT] [-o OUTPUT] COUNT PROGRAM [ARG...]
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

int main(int argc, char** argv) {
  const char* input = "/dev/null";
  const char* output = "/dev/null";
  int opt;
  while ((opt = getopt(argc, argv, "+i:o:")) != -1) {
    switch (opt) {
      case 'i': input = optarg; break;
      case 'o': output = optarg; break;
      default: return 2;
    }
  }
  if (argc - optind < 2) {
    fprintf(stderr, "usage: spawn [-i INPUT] [-o OUTPUT] COUNT PROGRAM [ARG...]\n");
    return 2;
  }
  long count = strtol(argv[optind], NULL, 10);
  char** child = argv + optind + 1;

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, input, O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, output, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  for (long i = 0; i < count; ++i) {
    pid_t pid;
    int err = posix_spawn(&pid, child[0], &actions, NULL, child, environ);
    if (err != 0) {
      fprintf(stderr, "spawn %s: %s\n", child[0], strerror(err));
      return 1;
    }
    int status;
    if (waitpid(pid, &status, 0) < 0) return 1;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      fprintf(stderr, "%s failed on run %ld (status 0x%x)\n", child[0], i + 1, status);
      return 1;
    }
  }
  return 0;
}
