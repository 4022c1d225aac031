# The engine under valgrind memcheck in the test command: a share of the
# black-box tests that starts every handler, both reply writers, the fatal
# paths, the option parser and both manifest modes, each engine process under
# valgrind (ENGINE_VALGRIND, see tests/engine_runner.cc). The whole black-box
# suite takes several times longer; docs/development.md gives the command for it.
if(ENGINE_SANITIZE OR ENGINE_FUZZ)
  return()  # valgrind cannot run sanitizer builds
endif()
if(ENGINE_STATIC)
  # A static engine carries its own malloc, which memcheck cannot follow.
  message(WARNING "ENGINE_STATIC is on: the memcheck test is not registered")
  return()
endif()
find_program(ENGINE_VALGRIND_PROGRAM valgrind)
if(NOT ENGINE_VALGRIND_PROGRAM)
  message(WARNING "valgrind not found: the memcheck test is not registered")
  return()
endif()
set(_memcheck_filter
  "FaultTest.*"
  "RequestReadTest.DebugLineShowsTheLength"
  "RequestDecodeTest.StringFormIsServedLikeTheObject"
  "CredentialsTest.RecordsNeverLogged"
  "CredentialsTest.SocketInTheFolder"
  "KeyFilesTest.StoringTwiceKeepsTheFirstKey"
  "GetPathsTest.ListsFindOutputLineByLine"
  "GetPathsTest.LargeOutputOnBothStreams"
  "GenerateSshTest.ArgumentsAndAskpass"
  "ManifestTest.InstallWritesThreeManifestsInOrder"
  "ManifestTest.UninstallRemovesManifestsAndLastFolders"
  "CliTest.HelpWritesUsageAndExitsZero"
  "CliTest.WrongArgumentsExitTwoWithMessageAndUsage"
  "VersionTest.*")
list(JOIN _memcheck_filter ":" _memcheck_filter)
add_test(NAME memcheck.e2e
         COMMAND $<TARGET_FILE:engine_e2e_test> --gtest_filter=${_memcheck_filter})
set_tests_properties(memcheck.e2e PROPERTIES
  LABELS memcheck
  ENVIRONMENT "ENGINE_VALGRIND=${ENGINE_VALGRIND_PROGRAM}"
  TIMEOUT 1500)
