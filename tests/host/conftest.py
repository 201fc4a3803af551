def pytest_addoption(parser):
    parser.addoption("--bundle", default="", help="path of the built VST3 bundle")
    parser.addoption("--lv2-bundle", default="", help="path of the built LV2 bundle")
