# The stub store's tests check that the test store replaces it only while it lives.
qorv_test_link(inputfiles/script/store testsupport_inputfiles)
