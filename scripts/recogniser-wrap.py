"""Wraps the fr_feature.onnx face recogniser of the npm package
faceplugin-face-recognition-js into the recogniser interface that the face
engine calls (the one SFace has):

    "data" [1, 3, 112, 112], planes R, G, B, raw values 0..255
      -> Sub 127 -> Div 128          (the model's own input scaling)
      -> the model ("input" [1, 3, 112, 112] -> "output" [1, 512])
      -> Reshape [1, 128, 4] -> ReduceSum over the last axis
      -> "fc1" [1, 128]

Each of the 128 values is the sum of four consecutive features, so that an
embedding stays 128 floats.  Run with Debian's python3-onnx:

    recogniser-wrap.py <fr_feature.onnx> <out.onnx>
"""
import sys

import onnx
from onnx import TensorProto, helper

PREFIX = "mirelda_"


def wrap(inner):
    graph = inner.graph
    if [i.name for i in graph.input] != ["input"] or [o.name for o in graph.output] != ["output"]:
        raise SystemExit("recogniser-wrap: the model does not have one input 'input' and one output 'output'")
    names = {n for node in graph.node for n in list(node.input) + list(node.output)}
    names |= {i.name for i in graph.initializer} | {n.name for n in graph.node}
    if any(n.startswith(PREFIX) for n in names):
        raise SystemExit("recogniser-wrap: the model already uses names beginning with " + PREFIX)

    scaled = PREFIX + "scaled"
    features = PREFIX + "features"
    constants = [
        helper.make_tensor(PREFIX + "mean", TensorProto.FLOAT, [], [127.0]),
        helper.make_tensor(PREFIX + "scale", TensorProto.FLOAT, [], [128.0]),
        helper.make_tensor(PREFIX + "groups", TensorProto.INT64, [3], [1, 128, 4]),
    ]
    before = [
        helper.make_node("Sub", ["data", PREFIX + "mean"], [PREFIX + "centred"], name=PREFIX + "sub"),
        helper.make_node("Div", [PREFIX + "centred", PREFIX + "scale"], [scaled], name=PREFIX + "div"),
    ]
    inner_nodes = []
    for node in graph.node:
        copy = onnx.NodeProto()
        copy.CopyFrom(node)
        for k, name in enumerate(copy.input):
            if name == "input":
                copy.input[k] = scaled
        for k, name in enumerate(copy.output):
            if name == "output":
                copy.output[k] = features
        inner_nodes.append(copy)
    after = [
        helper.make_node("Reshape", [features, PREFIX + "groups"], [PREFIX + "grouped"], name=PREFIX + "reshape"),
        # Opset 9: the axes are an attribute.
        helper.make_node("ReduceSum", [PREFIX + "grouped"], ["fc1"], name=PREFIX + "sum", axes=[2], keepdims=0),
    ]

    wrapped = helper.make_graph(
        before + inner_nodes + after,
        "recogniser",
        [helper.make_tensor_value_info("data", TensorProto.FLOAT, [1, 3, 112, 112])],
        [helper.make_tensor_value_info("fc1", TensorProto.FLOAT, [1, 128])],
        initializer=list(graph.initializer) + constants,
    )
    model = helper.make_model(wrapped, opset_imports=list(inner.opset_import))
    model.ir_version = inner.ir_version
    model.producer_name = "mirelda recogniser-wrap"
    model.doc_string = "fr_feature.onnx of faceplugin-face-recognition-js 0.0.1 (MIT), wrapped: data 0..255 -> fc1 [1, 128]"
    onnx.checker.check_model(model)
    return model


def main():
    if len(sys.argv) != 3:
        raise SystemExit("usage: recogniser-wrap.py <fr_feature.onnx> <out.onnx>")
    model = wrap(onnx.load(sys.argv[1]))
    with open(sys.argv[2], "wb") as out:
        out.write(model.SerializeToString())


if __name__ == "__main__":
    main()
