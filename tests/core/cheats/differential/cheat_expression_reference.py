#!/usr/bin/env python3
"""Random C-like cheat expressions, evaluated by a reference and by the engine: both must agree."""
import random
import subprocess
import sys

MASK = (1 << 64) - 1
# Binding powers of the C-like subset; all left-associative.
BINARY = {
    "*": 13, "/": 13, "%": 13, "+": 12, "-": 12, "<<": 11, ">>": 11,
    "<": 10, "<=": 10, ">": 10, ">=": 10, "==": 9, "!=": 9, "&": 8, "^": 7, "|": 6,
}
UNARY = ["-", "~"]
PREFIX_POWER = 14
LEAF_POWER = 15
NUMBERS = [0, 1, 2, 3, 7, 63, 64, 65, 255, MASK, 1 << 63]


class DivideByZero(Exception):
    pass


def apply(op, a, b):
    if op in ("/", "%") and b == 0:
        raise DivideByZero()
    return {
        "*": lambda: a * b, "/": lambda: a // b, "%": lambda: a % b, "+": lambda: a + b, "-": lambda: a - b,
        "<<": lambda: 0 if b >= 64 else a << b, ">>": lambda: 0 if b >= 64 else a >> b,
        "<": lambda: int(a < b), "<=": lambda: int(a <= b), ">": lambda: int(a > b), ">=": lambda: int(a >= b),
        "==": lambda: int(a == b), "!=": lambda: int(a != b), "&": lambda: a & b, "^": lambda: a ^ b,
        "|": lambda: a | b,
    }[op]() & MASK


def generate(rng, depth):
    """A tree: ("n", value), ("u", op, child) or ("b", op, left, right)."""
    if depth == 0 or rng.random() < 0.25:
        value = rng.choice(NUMBERS) if rng.random() < 0.6 else rng.getrandbits(rng.choice([4, 16, 64]))
        return ("n", value)
    if rng.random() < 0.15:
        return ("u", rng.choice(UNARY), generate(rng, depth - 1))
    return ("b", rng.choice(list(BINARY)), generate(rng, depth - 1), generate(rng, depth - 1))


def power(node):
    return {"n": LEAF_POWER, "u": PREFIX_POWER, "b": BINARY.get(node[1], 0)}[node[0]]


def text(node, rng):
    """Only the parentheses the grouping needs, now and then one more."""
    if node[0] == "n":
        return "#%d" % node[1]
    if node[0] == "u":
        inner = text(node[2], rng)
        return "%s %s" % (node[1], inner if power(node[2]) >= PREFIX_POWER else "(" + inner + ")")
    p = BINARY[node[1]]
    left, right = text(node[2], rng), text(node[3], rng)
    if power(node[2]) < p or rng.random() < 0.05:
        left = "(" + left + ")"
    if power(node[3]) <= p or rng.random() < 0.05:
        right = "(" + right + ")"
    return "%s %s %s" % (left, node[1], right)


def evaluate(node):
    """Left operand first, then right; the first divide by zero stops everything."""
    if node[0] == "n":
        return node[1]
    if node[0] == "u":
        value = evaluate(node[2])
        return (-value & MASK) if node[1] == "-" else (~value & MASK)
    left = evaluate(node[2])
    right = evaluate(node[3])
    return apply(node[1], left, right)


def main():
    tool = sys.argv[1]
    rng = random.Random(20261218)
    cases = []
    for _ in range(4000):
        tree = generate(rng, rng.randint(1, 6))
        try:
            expected = str(evaluate(tree))
        except DivideByZero:
            expected = "divide by zero"
        cases.append((text(tree, rng), expected))

    result = subprocess.run([tool], input="".join(t + "\n" for t, _ in cases), capture_output=True, text=True,
                            check=True)
    lines = result.stdout.splitlines()
    if len(lines) != len(cases):
        print("engine answered %d lines for %d cases" % (len(lines), len(cases)))
        return 1
    failed = 0
    for (expression, expected), actual in zip(cases, lines):
        agrees = actual.endswith(": divide by zero") if expected == "divide by zero" else actual == expected
        if not agrees:
            failed += 1
            if failed <= 10:
                print("%s\n  reference: %s\n  engine:    %s" % (expression, expected, actual))
    print("%d passed, %d failed" % (len(cases) - failed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
