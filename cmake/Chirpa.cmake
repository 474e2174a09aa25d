# Shared compile settings and helpers for the libraries and tests.

add_library(chirpa_options INTERFACE)
target_compile_options(chirpa_options INTERFACE
	-Wall -Wextra -Wno-unused-parameter -Wno-multichar)
if(CHIRPA_WERROR)
	target_compile_options(chirpa_options INTERFACE -Werror)
endif()
target_link_libraries(chirpa_options INTERFACE Threads::Threads)

# Each function and object in a section of its own, so the link drops what
# nothing calls (ours and the static archives'): fewer pages to fault in.
add_compile_options(-ffunction-sections -fdata-sections)
add_link_options(-Wl,--gc-sections)

if(CHIRPA_SANITIZE STREQUAL "asan")
	add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all
		-fno-omit-frame-pointer)
	add_link_options(-fsanitize=address,undefined)
elseif(CHIRPA_SANITIZE STREQUAL "tsan")
	add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
	add_link_options(-fsanitize=thread)
elseif(NOT CHIRPA_SANITIZE STREQUAL "")
	message(FATAL_ERROR "unknown CHIRPA_SANITIZE value ${CHIRPA_SANITIZE}")
endif()

# chirpa_library(NAME [DEPS lib...] [EXCLUDE file...])
# Builds every .cpp of the calling folder into a static library whose folder
# is on the include path of everything that links it.
function(chirpa_library name)
	cmake_parse_arguments(ARG "" "" "DEPS;EXCLUDE;EXTRA" ${ARGN})
	file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
	foreach(ex ${ARG_EXCLUDE})
		list(REMOVE_ITEM sources ${CMAKE_CURRENT_SOURCE_DIR}/${ex})
	endforeach()
	list(APPEND sources ${ARG_EXTRA})
	if(sources)
		add_library(${name} STATIC ${sources})
		target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
		target_link_libraries(${name} PUBLIC chirpa_options ${ARG_DEPS})
	else()
		add_library(${name} INTERFACE)
		target_include_directories(${name} INTERFACE ${CMAKE_CURRENT_SOURCE_DIR})
		target_link_libraries(${name} INTERFACE chirpa_options ${ARG_DEPS})
	endif()
endfunction()

# chirpa_test(NAME LIBS lib... [DISPLAY])
# One test program from every .cpp of the calling folder (and tests/support),
# run by CTest. DISPLAY marks tests that need the X server.
function(chirpa_test name)
	cmake_parse_arguments(ARG "DISPLAY" "" "LIBS" ${ARGN})
	file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
	if(NOT sources)
		return()
	endif()
	add_executable(${name} ${sources})
	target_link_libraries(${name} PRIVATE chirpa_test_support ${ARG_LIBS}
		GTest::gtest GTest::gmock GTest::gtest_main)
	# Each test program gets a home folder of its own, and each window test
	# program an X server of its own.
	if(ARG_DISPLAY)
		set(isolation --display)
	else()
		set(isolation "")
	endif()
	add_test(NAME ${name}
		COMMAND ${CMAKE_SOURCE_DIR}/tests/support/isolate ${isolation} $<TARGET_FILE:${name}>)
	set_tests_properties(${name} PROPERTIES
		ENVIRONMENT "CHIRPA_SOURCE_DIR=${CMAKE_SOURCE_DIR};CHIRPA_BUILD_DIR=${CMAKE_BINARY_DIR}"
		TIMEOUT 300)
	if(ARG_DISPLAY)
		set_tests_properties(${name} PROPERTIES LABELS display)
	endif()
endfunction()
