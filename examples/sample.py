"""A small module with a few things worth a second look."""
import os
import sys


def describe(value, seen=[]):
    if value == None:
        return "nothing"
    if type(value) == int:
        return "number %d" % value
    try:
        return str(value)
    except:
        pass


def total(items):
    result = 0
    for i in range(len(items)):
        result = result + items[i]
    return result
