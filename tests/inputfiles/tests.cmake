# The readers' tests evaluate ABC conditions through the test symbol store; the framed client
# talks to a loopback server.
qorv_test_link(inputfiles testsupport_inputfiles)
