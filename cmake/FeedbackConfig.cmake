# The feedback endpoint and the build's commit, in a header generated into the build folder.
#
# The endpoint is a secret of each build (its URL carries the token): it is given when the build is configured
# (-DMELLOWIN_FEEDBACK_WEBHOOK=https://…), compiled in and never committed, printed or logged. Empty: this build
# has no feedback endpoint and the form says so.
set(MELLOWIN_FEEDBACK_WEBHOOK "" CACHE STRING "Feedback endpoint (https); empty: feedback is not set up in this build")
if(NOT MELLOWIN_FEEDBACK_WEBHOOK STREQUAL "")
  # https only; plain http to this machine is for local trials. The value goes into a C string literal.
  if(NOT MELLOWIN_FEEDBACK_WEBHOOK MATCHES "^(https://|http://(127\\.0\\.0\\.1|localhost|\\[::1\\])[:/])"
     OR MELLOWIN_FEEDBACK_WEBHOOK MATCHES "[\"\\\\ ]")
    message(FATAL_ERROR "MELLOWIN_FEEDBACK_WEBHOOK must be an https:// address without quotes, backslashes or blanks")
  endif()
endif()

# The commit the build comes from; "" without git, which the program shows as "unknown build".
set(MELLOWIN_BUILD_COMMIT "")
find_package(Git QUIET)
if(GIT_FOUND)
  execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse --short=12 HEAD
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR} OUTPUT_VARIABLE commit RESULT_VARIABLE status
    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(status EQUAL 0 AND commit MATCHES "^[0-9a-f]+$")
    set(MELLOWIN_BUILD_COMMIT ${commit})
  endif()
  # A new commit configures again, so the build never names an older one.
  execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse --path-format=absolute --git-path HEAD --git-path logs/HEAD
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR} OUTPUT_VARIABLE heads RESULT_VARIABLE status
    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(status EQUAL 0)
    string(REPLACE "\n" ";" heads "${heads}")
    foreach(head IN LISTS heads)
      if(EXISTS ${head})
        set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${head})
      endif()
    endforeach()
  endif()
endif()

configure_file(${CMAKE_CURRENT_LIST_DIR}/FeedbackConfig.h.in ${CMAKE_BINARY_DIR}/generated/FeedbackConfig.h @ONLY)
