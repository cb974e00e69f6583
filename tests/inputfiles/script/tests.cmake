# The store's and the script reader's tests run against the test symbol store with its evaluator.
qorv_test_link(inputfiles/script testsupport_inputfiles)
