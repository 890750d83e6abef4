# Applied to our own targets only, never to third-party code.
function(pelluxzav_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wshadow=local -Wnon-virtual-dtor)
endfunction()
