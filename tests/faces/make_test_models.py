"""Small models with the names and shapes of the two face models, for the
face engine's tests against the real ONNX Runtime (made with Debian's
python3-onnx at test time).

    make_test_models.py <folder>

yunet.onnx: "input" [1, 3, 640, 640] to the twelve detector outputs
[1, n*n, C].  At stride 8, cls is the blue plane and obj is 1 - the red plane,
both sampled at the top-left pixel of each 8 x 8 cell and divided by 255; the
boxes are one stride wide and the landmarks sit at fixed offsets around the
cell's corner.  Every other output is 0.  yunet_no_cls8.onnx: the same, with
"cls_8" named "cls8".

sface.onnx: "data" [1, 3, 112, 112] to "fc1" [1, 128]: the mean of the
planes 0, 1, 2, then 125 zeros.  sface_fc2.onnx names its output "fc2";
sface_127.onnx gives 127 values; sface_int64.onnx gives 64-bit integers;
sface_64px.onnx takes "data" of [1, 3, 64, 64] (a run with 112 fails).
"""
import os
import sys

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

OPSET = 13
# Landmark offsets in cells around the anchor's corner: the alignment
# template's points, centred and shrunk by 16.
TEMPLATE = [38.2946, 51.6963, 73.5318, 51.5014, 56.0252, 71.7366, 41.5493, 92.3655, 70.7299, 92.2041]
KPS = [(v - (56.0 if i % 2 == 0 else 72.0)) / 16.0 for i, v in enumerate(TEMPLATE)]


def const(name, array):
    return numpy_helper.from_array(np.asarray(array), name)


def save(graph, path):
    model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", OPSET)])
    model.ir_version = 8
    onnx.checker.check_model(model)
    onnx.save(model, path)


def yunet(path, cls8_name="cls_8"):
    nodes, inits, outputs = [], [], []
    inits += [const("zero", np.float32(0.0)), const("one", np.float32(1.0)), const("inv255", np.float32(1 / 255))]
    # A zero that depends on the input, so that every output is computed from it.
    nodes.append(helper.make_node("ReduceMax", ["input"], ["peak"], keepdims=0))
    nodes.append(helper.make_node("Mul", ["peak", "zero"], ["nothing"]))

    def plane(channel, name):
        inits.extend([
            const(name + "_starts", np.array([0, channel, 0, 0], np.int64)),
            const(name + "_ends", np.array([1, channel + 1, 640, 640], np.int64)),
            const(name + "_steps", np.array([1, 1, 8, 8], np.int64)),
            const(name + "_shape", np.array([1, 6400, 1], np.int64)),
        ])
        nodes.append(helper.make_node("Slice", ["input", name + "_starts", name + "_ends", "", name + "_steps"],
                                      [name + "_cells"]))
        nodes.append(helper.make_node("Reshape", [name + "_cells", name + "_shape"], [name + "_flat"]))
        nodes.append(helper.make_node("Mul", [name + "_flat", "inv255"], [name + "_scaled"]))
        return name + "_scaled"

    def output(name, channels, stride):
        n = 640 // stride
        outputs.append(helper.make_tensor_value_info(name, TensorProto.FLOAT, [1, n * n, channels]))
        return name

    def constant_output(name, channels, stride, values):
        n = 640 // stride
        inits.append(const(name + "_value", np.broadcast_to(np.asarray(values, np.float32),
                                                             (1, n * n, channels)).copy()))
        nodes.append(helper.make_node("Add", [name + "_value", "nothing"], [name]))
        output(name, channels, stride)

    blue = plane(0, "blue")
    red = plane(2, "red")
    nodes.append(helper.make_node("Identity", [blue], [cls8_name]))
    output(cls8_name, 1, 8)
    nodes.append(helper.make_node("Sub", ["one", red], ["obj_8"]))
    output("obj_8", 1, 8)
    for stride in (16, 32):
        constant_output(f"cls_{stride}", 1, stride, [0.0])
        constant_output(f"obj_{stride}", 1, stride, [0.0])
    for stride in (8, 16, 32):
        constant_output(f"bbox_{stride}", 4, stride, [0.0, 0.0, 0.0, 0.0])
        constant_output(f"kps_{stride}", 10, stride, KPS)
    graph = helper.make_graph(nodes, "yunet_like",
                              [helper.make_tensor_value_info("input", TensorProto.FLOAT, [1, 3, 640, 640])],
                              outputs, inits)
    save(graph, path)


def sface(path, output_name="fc1", values=128, out_type=TensorProto.FLOAT, side=112):
    inits = [const("rest", np.zeros((1, values - 3), np.float32))]
    nodes = [
        helper.make_node("ReduceMean", ["data"], ["means"], axes=[2, 3], keepdims=0),
        helper.make_node("Concat", ["means", "rest"], ["features"], axis=1),
    ]
    if out_type == TensorProto.FLOAT:
        nodes.append(helper.make_node("Identity", ["features"], [output_name]))
    else:
        nodes.append(helper.make_node("Cast", ["features"], [output_name], to=out_type))
    graph = helper.make_graph(nodes, "sface_like",
                              [helper.make_tensor_value_info("data", TensorProto.FLOAT, [1, 3, side, side])],
                              [helper.make_tensor_value_info(output_name, out_type, [1, values])], inits)
    save(graph, path)


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    yunet(os.path.join(folder, "yunet.onnx"))
    yunet(os.path.join(folder, "yunet_no_cls8.onnx"), cls8_name="cls8")
    sface(os.path.join(folder, "sface.onnx"))
    sface(os.path.join(folder, "sface_fc2.onnx"), output_name="fc2")
    sface(os.path.join(folder, "sface_127.onnx"), values=127)
    sface(os.path.join(folder, "sface_int64.onnx"), out_type=TensorProto.INT64)
    sface(os.path.join(folder, "sface_64px.onnx"), side=64)


if __name__ == "__main__":
    main()
