"""The LV2 bundle's description, read with a real Turtle parser (rdflib): every file
parses, and the plug-in carries a plug-in class, a licence and its maintainer's
e-mail as a mailto: IRI.

    out/eval-venv/bin/python -m pytest tests/host/test_lv2_metadata.py --lv2-bundle "build/.../Tamsor Zido 1.1.lv2"
"""
from pathlib import Path

import pytest
from rdflib import Graph, Namespace, URIRef
from rdflib.namespace import RDF

LV2 = Namespace("http://lv2plug.in/ns/lv2core#")
DOAP = Namespace("http://usefulinc.com/ns/doap#")
FOAF = Namespace("http://xmlns.com/foaf/0.1/")
PLUGIN = URIRef("https://tamsor.example/plugins/zido")


@pytest.fixture(scope="module")
def graph(request):
    bundle = request.config.getoption("--lv2-bundle")
    if not bundle:
        pytest.skip("no --lv2-bundle given")
    g = Graph()
    files = sorted(Path(bundle).glob("*.ttl"))
    assert {f.name for f in files} >= {"manifest.ttl", "dsp.ttl"}
    for f in files:
        g.parse(f, format="turtle", publicID=Path(bundle).resolve().as_uri() + "/")
    return g


def test_plugin_class_licence_and_maintainer(graph):
    types = set(graph.objects(PLUGIN, RDF.type))
    assert LV2.Plugin in types and LV2.FilterPlugin in types
    assert set(graph.objects(PLUGIN, DOAP.license)) == {URIRef("http://spdx.org/licenses/GPL-3.0-only")}
    boxes = [box for m in graph.objects(PLUGIN, DOAP.maintainer) for box in graph.objects(m, FOAF.mbox)]
    assert boxes == [URIRef("mailto:support@tamsor.example")]


def test_binary_and_presets_resolve_inside_the_bundle(graph):
    binaries = list(graph.objects(PLUGIN, LV2.binary))
    assert len(binaries) == 1 and binaries[0].startswith("file://")
    assert Path(binaries[0].removeprefix("file://").replace("%20", " ")).is_file()
    presets = list(graph.subjects(LV2.appliesTo, PLUGIN))
    assert len(presets) == 12
