# The style module's sources, and the user-agent style sheet compiled in
# from ua.css.
file(GLOB velt_module_sources CONFIGURE_DEPENDS ${dir}/*.cc)
file(READ ${dir}/ua.css VELT_UA_CSS)
configure_file(${dir}/ua_css.cc.in ${CMAKE_CURRENT_BINARY_DIR}/style/ua_css.cc @ONLY)
list(APPEND velt_module_sources ${CMAKE_CURRENT_BINARY_DIR}/style/ua_css.cc)
