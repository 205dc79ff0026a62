# Makes the development seal key of this build folder once (cmake -DSEAL_TOOL=... -DKEY=... -P DevSealKey.cmake).
# The key never leaves the build folder: it seals development bundles only, and a release is sealed with
# the release key kept outside the repository.
if(NOT EXISTS "${KEY}")
  execute_process(COMMAND "${SEAL_TOOL}" keygen "${KEY}" RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "cannot make the development seal key ${KEY}")
  endif()
endif()
