/*
 * Holds the Python-facing help texts for the ansatzkit extension as compile-time C string
 * constants in a nested docs namespace. Registration code passes a constant as the doc argument
 * when it declares a class, method or enum value, as register_diff_method does with
 * diff_method_class and adjoint_diff. Each constant is inline constexpr, so including the header
 * from several registration sources gives one shared definition per name instead of duplicate
 * symbols. Most texts use NumPy-style sections (Parameters, Returns, Raises, Examples) with a
 * leading newline, and several describe rules of the AnsatzKit API, such as the parameter array
 * length checks, that the help must match.
 */
#pragma once
/// Docstrings of the ansatzkit module, kept apart from the registration code
/// so the long texts do not hide its structure.

namespace Korvex3::python::docs {

// Module-level help. In its example, set_Param([2]) declares two slots, so the array [0.5, 1.2]
// supplies 0.5 to theta at index 0 and 1.2 to phi at index 1, following the flat-index rule in
// res_gradients_at_flat.
inline constexpr const char* module_doc =
    "\nVariational Quantum Circuit (VQC) module for Korvex3.\n\nThis module provides tools for constructing and optimizing variational\nquantum circuits, including gradient computation via the adjoint\ndifferentiation method. Key classes include `AnsatzKit` for building\ncircuit ansatzes with mutable parameters, `VQCResult` for managing\ngenerated quantum circuits, and result container classes such as\n`ResGradients`, `ResNGradients`, `ResGradientsAndExpectation`, and\n`ResNResGradientsAndExpectation` for holding gradient and expectation\nvalues. The `ParamExpression` class represents symbolic parameter\nexpressions that support arithmetic operations.\n\nTypical usage involves creating a `AnsatzKit`, setting parameter\ndimensions with `set_Param`, inserting parameterised quantum gates\nusing `Param` placeholders, and then computing gradients with\n`get_gradients` or `get_gradients_and_expectation`.\n\nExamples\n--------\n>>> from rirovovo3.ansatzkit import AnsatzKit, DiffMethod\n>>> from rirovovo3.hamiltonian import Hamiltonian\n>>> from rirovovo3.core import H, RX, RY, CNOT, X\n>>> import numpy as np\n>>> vqc = AnsatzKit()\n>>> vqc.set_Param([2])\n>>> vqc << H(0)\n>>> vqc << RX(1, vqc.Param([0], \"theta\"))\n>>> vqc << RY(0, vqc.Param([1], \"phi\"))\n>>> ham = Hamiltonian(pauli_with_coef_s={\"X0 Z1\": 1.0})\n>>> params = np.array([0.5, 1.2])\n>>> result = vqc.get_gradients_and_expectation(params, ham, DiffMethod.ADJOINT_DIFF)\n>>> print(result.expectation_val())\n>>> print(result.gradients())\n";
// Class help for Parameter. It points users to AnsatzKit.Param rather than the constructor for
// making a slot or a slice of the parameter tensor.
inline constexpr const char* parameter_class =
    "\nDescriptor for a variational circuit parameter.\n\n``Parameter`` represents one mutable parameter slot or a slice of a\nparameter tensor used by ``AnsatzKit.Param``. Users normally create\ninstances through a ``AnsatzKit`` rather than constructing this class\ndirectly.\n\nSee Also\n--------\nAnsatzKit.Param : Create a parameter placeholder for a variational gate.\n    ";
// Help for the size query. The text defines the result as a count of scalar values, not a number
// of dimensions.
inline constexpr const char* parameter_size =
    "\nReturn the number of scalar values represented by this parameter object.\n\nReturns\n-------\nint\n    Parameter size.\n        ";
// Class help for ResGradients. The same gradient can be read either as an entry of the flat list
// or through at with a flat or tensor index.
inline constexpr const char* res_gradients_class =
    "\nGradient values for one variational-parameter assignment.\n\nThe object stores the derivative of an expectation value with respect to\neach mutable parameter in a ``AnsatzKit``. Use ``gradients()`` to obtain a\nflat list, or ``at(...)`` to retrieve one gradient by flat or tensor index.\n        ";
// Help for the tensor-index overload of at. The index list mirrors the one given to Param, so a
// placeholder made with Param([1, 2]) is read back with at([1, 2]).
inline constexpr const char* res_gradients_at_multi =
    "\nGet a gradient value by multi-dimensional index.\n\nIf a mutable parameter is placeholder-ed using\n``vqc.Param([idx_dim0, idx_dim1, ..., idx_dimn])``, the\ncorresponding gradient value can be obtained using\n``at([idx_dim0, idx_dim1, ..., idx_dimn])``.\n\nParameters\n----------\nidx_s : list of int\n    Multi-dimensional index, e.g. ``[idx_dim0, idx_dim1, ..., idx_dimn]``.\n\nReturns\n-------\nfloat\n    The gradient value at the specified index.\n            ";
// Help for the flat-index overload of at. Position i in the bound value array maps to at(i), so
// for [0.5, 1.2] the call at(1) gives the gradient for 1.2.
inline constexpr const char* res_gradients_at_flat =
    "\nGet a gradient value by flat index.\n\nIf an array ``[val_0, val_1, ..., val_n]`` is passed as the parameter\nvalues to generate a quantum circuit, the gradient value corresponding\nto ``val_i`` can be obtained using ``at(i)``.\n\nParameters\n----------\nidx : int\n    Flat index into the parameter array.\n\nReturns\n-------\nfloat\n    The gradient value at the specified index.\n            ";
// Help for gradients(). The returned list is ordered like the parameter values, with one gradient
// per value.
inline constexpr const char* res_gradients_gradients =
    "\nGet all gradient values.\n\nIf an array ``[val_0, val_1, ..., val_n]`` is passed as the parameter\nvalues to generate the quantum circuit, the corresponding gradient\nvalues are returned as ``[gradient_0, gradient_1, ..., gradient_n]``,\nwhere ``gradient_i`` corresponds to ``val_i``.\n\nReturns\n-------\nlist of float\n            ";
// Help for len() on ResGradients. The text ties the length to the mutable parameter count, so for
// one group it equals the length of the params array.
inline constexpr const char* res_gradients_len =
    "\nReturn the number of gradient values.\n\nReturns\n-------\nint\n    The size of the gradient array, equal to the number of mutable\n    parameters.\n            ";
// Class help for ResNGradients, the batch wrapper that holds one ResGradients per parameter vector
// evaluated on the same ansatz.
inline constexpr const char* resn_gradients_class =
    "\nGradient batches for multiple parameter assignments.\n\nThis container is returned when the same variational ansatz is evaluated for\nN different parameter vectors. Each item is a ``ResGradients`` object for\none parameter vector.\n        ";
// Help for len() on ResNGradients. It reports the group count N, not the total number of gradients
// across groups.
inline constexpr const char* resn_gradients_len =
    "\nReturn the total number of gradient groups (N).\n\nReturns\n-------\nint\n            ";
// Help for at on ResNGradients. The index is zero-based, so with N = 3 groups the valid indices
// are 0, 1 and 2, and each yields a ResGradients.
inline constexpr const char* resn_gradients_at =
    "\nGet all gradient values for a specific parameter group.\n\nPass in N sets of parameters to generate N quantum circuits and their\ncorresponding N sets of gradient values. The ``at(idx)`` method retrieves\nall gradient values corresponding to the *idx*-th set of parameters.\n\nParameters\n----------\nidx : int\n    Index of the parameter group (0-based).\n\nReturns\n-------\nResGradients\n    Gradient values for the specified parameter group.\n            ";
// Help for the nested-list export. The outer list has one entry per parameter set, and each inner
// list holds that set's gradients.
inline constexpr const char* resn_gradients_data =
    "\nGet all gradient data as nested lists.\n\nReturns\n-------\nlist of list of float\n    Each inner list contains the gradient values for a specific\n    parameter set.\n            ";
// Class help for DiffMethod, attached in register_diff_method. It names the two gradient APIs that
// take the enum as an argument.
inline constexpr const char* diff_method_class =
    "\nDifferentiation methods available for variational circuit gradients.\n\nThe enum is passed to gradient APIs such as\n``AnsatzKit.get_gradients`` and ``AnsatzKit.get_gradients_and_expectation``.\n    ";
// Class help for ResGradientsAndExpectation. It pairs one scalar expectation value with its
// gradient vector for a single evaluation against one Hamiltonian.
inline constexpr const char* res_gae_class =
    "\nExpectation value and gradients for one parameter assignment.\n\nThis is the common result type for evaluating a variational circuit against\none Hamiltonian. It contains both the scalar expectation value and the\ngradient vector with respect to all mutable parameters.\n        ";
// Help for the tuple export. The expectation value comes first and the gradient list second,
// matching the batched data export.
inline constexpr const char* res_gae_data =
    "\nGet internal data as a tuple of expectation value and gradient list.\n\nReturns\n-------\ntuple of (float, list of float)\n            ";
// Help for reading only the scalar expectation value, without the gradients.
inline constexpr const char* res_gae_expectation_val =
    "\nGet the expectation value.\n\nReturns\n-------\nfloat\n            ";
// Class help for ResNResGradientsAndExpectation, the batched form that holds one
// ResGradientsAndExpectation per parameter assignment.
inline constexpr const char* resn_gae_class =
    "\nBatched expectation values and gradients.\n\nThe container stores one ``ResGradientsAndExpectation`` result per parameter\nassignment. It is useful for optimizers or sweeps that evaluate the same\nansatz over many candidate parameter vectors.\n        ";
// Help for zero-based at on the batched results. It returns one group's combined expectation and
// gradients.
inline constexpr const char* resn_gae_at =
    "\nGet gradients and expectation value for a specific parameter group.\n\nParameters\n----------\nidx : int\n    Index of the parameter group (0-based).\n\nReturns\n-------\nResGradientsAndExpectation\n             ";
// Help for len() on the batched expectation results. It counts groups (N), like len() on
// ResNGradients.
inline constexpr const char* resn_gae_len =
    "\nReturn the total number of gradient and expectation groups (N).\n\nReturns\n-------\nint\n            ";
// Help for the list-of-tuples export. It gives one (expectation, gradients) tuple per parameter
// set, in the same shape as res_gae_data.
inline constexpr const char* resn_gae_data =
    "\nGet all gradient and expectation data as a list of tuples.\n\nReturns\n-------\nlist of tuple of (float, list of float)\n    Each tuple contains the expectation value and the gradient list\n    for a specific parameter set.\n            ";
// Class help for AnsatzKit. Its example declares dimensions [1] with set_Param, so Param([0],
// "theta") uses the only index in range.
inline constexpr const char* ansatzkit_class =
    "\nBuild and evaluate variational quantum circuit templates.\n\n``AnsatzKit`` stores an ansatz containing fixed gates and parameterized\ngates. Parameters are created with ``set_Param`` and ``Param``, inserted\ninto gates, and later bound by calling the circuit with a NumPy array or by\npassing parameter arrays to gradient and expectation APIs.\n\nExamples\n--------\n>>> from rirovovo3.ansatzkit import AnsatzKit\n>>> from rirovovo3.core import H, RX\n>>> vqc = AnsatzKit()\n>>> vqc.set_Param([1])\n>>> vqc << H(0)\n>>> vqc << RX(0, vqc.Param([0], \"theta\"))\n    ";
// Constructor help. The text documents an optional pre_split flag with a default of True.
inline constexpr const char* ansatzkit_init =
    "\nConstruct a new variational quantum circuit.\n\nParameters\n----------\npre_split : bool, optional\n    Whether to pre-split the circuit template. Default is ``True``.\n\nExamples\n--------\n>>> from rirovovo3.ansatzkit import AnsatzKit\n>>> vqc = AnsatzKit()\n            ";
// Help for << with a plain gate. The text limits it to gates with fixed parameters or none, so
// placeholder gates use the variational overload.
inline constexpr const char* ansatzkit_lshift_qgate =
    "\nInsert a quantum gate into the variational quantum circuit.\n\nParameters\n----------\nqgate : QGate\n    A quantum gate with fixed parameters or no parameters.\n\nReturns\n-------\nAnsatzKit\n            ";
// Help for << with a whole circuit. It carries the same fixed-parameter limit as the single-gate
// overload.
inline constexpr const char* ansatzkit_lshift_qcircuit =
    "\nInsert a quantum circuit into the variational quantum circuit.\n\nParameters\n----------\nqcircuit : QCircuit\n    A quantum circuit whose gates have fixed parameters or no\n    parameters.\n\nReturns\n-------\nAnsatzKit\n            ";
// Help for << with a variational gate. Unlike the other two insertion overloads, its text lists no
// return value.
inline constexpr const char* ansatzkit_lshift_vqgate =
    "\nInsert a variational quantum gate into the variational quantum circuit.\n\nParameters\n----------\nvqgate : VariationalQuantumGate\n            ";
// Help for calling the circuit with a NumPy array. The call binds the values and returns the
// generated circuits as a VQCResult.
inline constexpr const char* ansatzkit_call =
    "\nApply parameter values and generate quantum circuits.\n\nApply the provided parameter values to the variational quantum circuit\nand return the resulting circuits as a `VQCResult` object.\n\nParameters\n----------\nparams : numpy.ndarray\n            ";
// Help for append. Per the text, only placeholders are remapped: if sub_vqc holds an expression
// like 2*a and the map pairs a with b, the appended gate keeps the form 2*b.
inline constexpr const char* ansatzkit_append =
    "\nAppend a sub-AnsatzKit with a placeholder map.\n\nAdd all quantum gates from ``sub_vqc`` into this circuit. During the\nappend, only placeholders are re-mapped: if a variational gate\nparameter is an expression, the expression form is preserved but the\nplaceholders within it are replaced from ``sub_vqc`` placeholders to\nthe current circuit's placeholders.\n\nParameters\n----------\nsub_vqc : AnsatzKit\n    The sub-circuit to append.\nplaceholder_map : list of tuple of (ParamExpression, ParamExpression)\n    Each tuple maps a placeholder from ``sub_vqc`` (first element) to\n    a placeholder in the current circuit (second element).\n\nReturns\n-------\nAnsatzKit\n    The current circuit with ``sub_vqc`` appended.\n            ";
// Help for single-set gradients. The array length must equal mutable_parameter_total(), which is 2
// in the module example; any other length raises RuntimeError.
inline constexpr const char* ansatzkit_get_gradients =
    "\nCompute gradients of the expectation value for a single parameter set.\n\nParameters\n----------\nparams : numpy.ndarray\n    A 1-D array of parameter values whose length must equal\n    ``mutable_parameter_total()``.\nobservable : Hamiltonian\n    The Hamiltonian for which expectation value gradients are computed.\ndiff_method : DiffMethod\n    The differentiation method to use.\n\nReturns\n-------\nResGradients\n\nRaises\n------\nRuntimeError\n    If the total number of parameters does not match\n    ``mutable_parameter_total()``.\n            ";
// Help for batched gradients. The required length is the product, so 2 mutable parameters with
// param_group_total of 3 need exactly 6 values, otherwise RuntimeError.
inline constexpr const char* ansatzkit_get_gradients_groups =
    "\nCompute gradients of the expectation value for N parameter sets.\n\nParameters\n----------\nparams : numpy.ndarray\n    A 1-D array of parameter values whose length must equal\n    ``mutable_parameter_total() * param_group_total``.\nobservable : Hamiltonian\n    The Hamiltonian for which expectation value gradients are computed.\nparam_group_total : int\n    The number of parameter groups (N).\ndiff_method : DiffMethod\n    The differentiation method to use.\n\nReturns\n-------\nResNGradients\n\nRaises\n------\nRuntimeError\n    If the total number of parameters does not match\n    ``mutable_parameter_total() * param_group_total``.\n            ";
// Help for single-set gradients plus expectation value. It has the same length rule and the same
// error as ansatzkit_get_gradients.
inline constexpr const char* ansatzkit_get_gae =
    "\nCompute gradients and expectation value for a single parameter set.\n\nParameters\n----------\nparams : numpy.ndarray\n    A 1-D array of parameter values whose length must equal\n    ``mutable_parameter_total()``.\nobservable : Hamiltonian\n    The Hamiltonian for which expectation value and gradients are\n    computed.\ndiff_method : DiffMethod\n    The differentiation method to use.\n\nReturns\n-------\nResGradientsAndExpectation\n\nRaises\n------\nRuntimeError\n    If the total number of parameters does not match\n    ``mutable_parameter_total()``.\n            ";
// Help for the batched form that returns ResNResGradientsAndExpectation. Its length rule
// multiplies by param_group_total, as in the batched gradients text.
inline constexpr const char* ansatzkit_get_gae_groups =
    "\nCompute gradients and expectation value for N parameter sets.\n\nParameters\n----------\nparams : numpy.ndarray\n    A 1-D array of parameter values whose length must equal\n    ``mutable_parameter_total() * param_group_total``.\nobservable : Hamiltonian\n    The Hamiltonian for which expectation value and gradients are\n    computed.\nparam_group_total : int\n    The number of parameter groups (N).\ndiff_method : DiffMethod\n    The differentiation method to use.\n\nReturns\n-------\nResNResGradientsAndExpectation\n\nRaises\n------\nRuntimeError\n    If the total number of parameters does not match\n    ``mutable_parameter_total() * param_group_total``.\n            ";
// Help for the method that returns the ansatz structure as a string.
inline constexpr const char* ansatzkit_display_ansatz =
    "\nDisplay the structure of the variational quantum circuit ansatz.\n\nReturns\n-------\nstr\n    A string representation of the ansatz structure.\n            ";
// Help for reading back the parameter dimension sizes as a list of ints.
inline constexpr const char* ansatzkit_get_param_dims =
    "\nGet the dimension sizes of the parameter array.\n\nReturns\n-------\nlist of int\n            ";
// Help for the set_Param overload that takes both sizes and labels. The text pairs the labels with
// the dimensions.
inline constexpr const char* ansatzkit_set_param_labels =
    "\nSet the dimension sizes and labels for the parameter array.\n\nParameters\n----------\ndim_size_s : list of int\n    Dimension sizes.\ndim_label_s : list of str\n    Labels for each dimension.\n            ";
// Help for the sizes-only set_Param overload. The typical flow in module_doc calls it before any
// Param placeholder is created.
inline constexpr const char* ansatzkit_set_param =
    "\nSet the dimension sizes for the parameter array.\n\nParameters\n----------\ndim_size_s : list of int\n    Dimension sizes.\n            ";
// Help for Param with indices and a label. With dimensions [2, 3], the index [1, 2] is valid, [2,
// 0] is out of range and [1] has the wrong dimensionality; an empty label also raises
// RuntimeError.
inline constexpr const char* ansatzkit_param_idxs_label =
    "\nCreate a parameter placeholder at the given indices with a label.\n\nParameters\n----------\nidxs : list of int\n    Multi-dimensional indices specifying a position in the parameter\n    array.\nemement_label : str\n    Label to associate with the parameter.\n\nReturns\n-------\nParamExpression\n\nRaises\n------\nRuntimeError\n    If ``idxs`` is empty, has wrong dimensionality, is out of range,\n    or if ``emement_label`` is an empty string.\n            ";
// Help for Param without a label. It applies the same index checks as the labelled overload, minus
// the label rule.
inline constexpr const char* ansatzkit_param_idxs =
    "\nCreate a parameter placeholder at the given indices.\n\nParameters\n----------\nidxs : list of int\n    Multi-dimensional indices specifying a position in the parameter\n    array.\n\nReturns\n-------\nParamExpression\n\nRaises\n------\nRuntimeError\n    If ``idxs`` is empty, has wrong dimensionality, or is out of range.\n            ";
// Help for looking up an existing placeholder by label. A label that matches no parameter raises
// RuntimeError.
inline constexpr const char* ansatzkit_param_label =
    "\nGet a parameter placeholder by label.\n\nParameters\n----------\nemement_label : str\n    Label identifying the parameter.\n\nReturns\n-------\nParamExpression\n\nRaises\n------\nRuntimeError\n    If no parameter with the given label is found.\n            ";
// Help for the mutable parameter count. Every gradient API states its params length check against
// this value.
inline constexpr const char* ansatzkit_mutable_parameter_total =
    "\nGet the total number of mutable parameters.\n\nReturns\n-------\nint\n            ";
// Help for listing the qubit indices the circuit uses.
inline constexpr const char* ansatzkit_qubits =
    "\nGet the qubit indices used by the circuit.\n\nReturns\n-------\nlist of int\n            ";
// Constructor help for VQCResult, the container of QCircuit objects generated by an AnsatzKit.
inline constexpr const char* vqcresult_init =
    "\nConstruct a new VQCResult.\n\nThe `VQCResult` class stores and manages a collection of `QCircuit`\nobjects generated by a `AnsatzKit`.\n            ";
// Help for returning the internal list of generated circuits.
inline constexpr const char* vqcresult_circuits =
    "\nGet the internal list of quantum circuits.\n\nReturns\n-------\nlist of QCircuit\n            ";
// Help for fetching one generated circuit as a QCircuit by multi-dimensional index.
inline constexpr const char* vqcresult_at =
    "\nGet a QCircuit at the specified index.\n\nParameters\n----------\nidxs : list of int\n    Multi-dimensional index specifying the desired circuit.\n\nReturns\n-------\nQCircuit\n            ";
// Help for the same index lookup as vqcresult_at, but the result is documented as a QProg.
inline constexpr const char* vqcresult_qprog_at =
    "\nGet a QProg at the specified index.\n\nParameters\n----------\nidxs : list of int\n    Multi-dimensional index specifying the desired circuit.\n\nReturns\n-------\nQProg\n            ";
// Help for the expectation value of the circuit at a multi-dimensional index.
inline constexpr const char* vqcresult_expval_at =
    "\nCalculate the expectation value of a QCircuit at the specified index.\n\nParameters\n----------\nidxs : list of int\n    Multi-dimensional index specifying the desired circuit.\n\nReturns\n-------\nfloat\n            ";
// Help for the full Hamiltonian overload with shots and a noise model. Threads default to 4 and
// the backend to "CPU", with "GPU" the only other documented choice.
inline constexpr const char* vqcresult_expval_hamiltonian =
    "\nCalculate expectation values of a Hamiltonian for all circuits.\n\nParameters\n----------\nhamiltonian : Hamiltonian\n    The Hamiltonian for which the expectation value is to be computed.\nshots : int\n    Number of measurements to perform.\nmodel : NoiseModel\n    Noise model to apply during simulation.\nused_threads : int, optional\n    Number of threads for parallel computation. Default is 4.\nbackend : str, optional\n    Computation backend, ``\"CPU\"`` or ``\"GPU\"``. Default is ``\"CPU\"``.\n\nReturns\n-------\nlist of float\n    Expectation values of the Hamiltonian terms.\n            ";
// Help for the shorter Hamiltonian overload without shots or a noise model. Its thread and backend
// defaults match the full form.
inline constexpr const char* vqcresult_expval_hamiltonian_short =
    "\nCalculate expectation values of a Hamiltonian for all circuits.\n\nParameters\n----------\nhamiltonian : Hamiltonian\n    The Hamiltonian for which the expectation value is to be computed.\nused_threads : int, optional\n    Number of threads for parallel computation. Default is 4.\nbackend : str, optional\n    Computation backend, ``\"CPU\"`` or ``\"GPU\"``. Default is ``\"CPU\"``.\n\nReturns\n-------\nlist of float\n    Expectation values of the Hamiltonian terms.\n            ";
// Help for the Pauli-operator counterpart of the full Hamiltonian overload, with the same shots,
// noise model, thread and backend parameters.
inline constexpr const char* vqcresult_expval_pauli =
    "\nCalculate expectation values of a Pauli operator for all circuits.\n\nParameters\n----------\npauli_operator : PauliOperator\n    The Pauli operator for which the expectation value is to be\n    computed.\nshots : int\n    Number of measurements to perform.\nmodel : NoiseModel\n    Noise model to apply during simulation.\nused_threads : int, optional\n    Number of threads for parallel computation. Default is 4.\nbackend : str, optional\n    Computation backend, ``\"CPU\"`` or ``\"GPU\"``. Default is ``\"CPU\"``.\n\nReturns\n-------\nlist of float\n    Expectation values.\n            ";
// Help for the Pauli-operator counterpart of the short Hamiltonian overload, without shots or a
// noise model.
inline constexpr const char* vqcresult_expval_pauli_short =
    "\nCalculate expectation values of a Pauli operator for all circuits.\n\nParameters\n----------\npauli_operator : PauliOperator\n    The Pauli operator for which the expectation value is to be\n    computed.\nused_threads : int, optional\n    Number of threads for parallel computation. Default is 4.\nbackend : str, optional\n    Computation backend, ``\"CPU\"`` or ``\"GPU\"``. Default is ``\"CPU\"``.\n\nReturns\n-------\nlist of float\n    Expectation values.\n            ";
// Help for evaluating only selected Hamiltonian terms, chosen by index and combined into one
// float. Shots apply to each term.
inline constexpr const char* vqcresult_expval_hamiltonian_at =
    "\nCalculate expectation value of specific Hamiltonian terms.\n\nParameters\n----------\nhamiltonian : Hamiltonian\n    The Hamiltonian containing the terms of interest.\nidx_s : list of int\n    Indices specifying which Hamiltonian terms to evaluate.\nshots : int\n    Number of measurements to perform for each term.\nmodel : NoiseModel\n    Noise model to apply during simulation.\nused_threads : int, optional\n    Number of threads for parallel computation. Default is 4.\nbackend : str, optional\n    Computation backend, ``\"CPU\"`` or ``\"GPU\"``. Default is ``\"CPU\"``.\n\nReturns\n-------\nfloat\n    Combined expectation value of the specified Hamiltonian terms.\n            ";
// Help for the short form of the term-selecting Hamiltonian evaluation, without shots or a noise
// model.
inline constexpr const char* vqcresult_expval_hamiltonian_at_short =
    "\nCalculate expectation value of specific Hamiltonian terms.\n\nParameters\n----------\nhamiltonian : Hamiltonian\n    The Hamiltonian containing the terms of interest.\nidx_s : list of int\n    Indices specifying which Hamiltonian terms to evaluate.\nused_threads : int, optional\n    Number of threads for parallel computation. Default is 4.\nbackend : str, optional\n    Computation backend, ``\"CPU\"`` or ``\"GPU\"``. Default is ``\"CPU\"``.\n\nReturns\n-------\nfloat\n    Combined expectation value of the specified Hamiltonian terms.\n            ";
// Help for the Pauli-operator version of the term-selecting evaluation, with shots per term and a
// noise model.
inline constexpr const char* vqcresult_expval_pauli_at =
    "\nCalculate expectation value of specific Pauli operator terms.\n\nParameters\n----------\npauli_operator : PauliOperator\n    The Pauli operator containing the terms of interest.\nidx_s : list of int\n    Indices specifying which Pauli operator terms to evaluate.\nshots : int\n    Number of measurements to perform for each term.\nmodel : NoiseModel\n    Noise model to apply during simulation.\nused_threads : int, optional\n    Number of threads for parallel computation. Default is 4.\nbackend : str, optional\n    Computation backend, ``\"CPU\"`` or ``\"GPU\"``. Default is ``\"CPU\"``.\n\nReturns\n-------\nfloat\n    Combined expectation value of the specified Pauli operator terms.\n            ";
// Help for the short Pauli-operator version of the term-selecting evaluation, with only the thread
// and backend options.
inline constexpr const char* vqcresult_expval_pauli_at_short =
    "\nCalculate expectation value of specific Pauli operator terms.\n\nParameters\n----------\npauli_operator : PauliOperator\n    The Pauli operator containing the terms of interest.\nidx_s : list of int\n    Indices specifying which Pauli operator terms to evaluate.\nused_threads : int, optional\n    Number of threads for parallel computation. Default is 4.\nbackend : str, optional\n    Computation backend, ``\"CPU\"`` or ``\"GPU\"``. Default is ``\"CPU\"``.\n\nReturns\n-------\nfloat\n    Combined expectation value of the specified Pauli operator terms.\n            ";
// Help for the default ParamExpression constructor, which yields an empty expression.
inline constexpr const char* param_expression_init =
    "\nConstruct an empty parameter expression.";
// Help for the ParamExpression copy constructor.
inline constexpr const char* param_expression_copy =
    "\nConstruct a parameter expression by copying another expression.\n\nParameters\n----------\nparam_expression : ParamExpression\n    Parameter expression to copy.\n                ";
// Help for calculate_expression_val. The text requires calling it before get_expression_val, since
// per the text this call is what updates the computed value.
inline constexpr const char* param_expression_calculate_expression_val =
    "\nCalculate the value of the expression.\n\nCall this method before using `get_expression_val` to update the\ncomputed value.\n                ";
// Help for get_expression_val, the read step that depends on a prior calculate_expression_val
// call.
inline constexpr const char* param_expression_get_expression_val =
    "\nGet the computed value of the expression.\n\nCall `calculate_expression_val` before using this method.\n\nReturns\n-------\nfloat\n                ";
// Help for calculate_gradient_val. It takes one float, dg_div_df, and computes gradient values on
// the expression's placeholders.
inline constexpr const char* param_expression_calculate_gradient_val =
    "\nCalculate the gradient value of the expression on its placeholders.\n\nParameters\n----------\ndg_div_df : float\n                ";
// Help for the ADJOINT_DIFF value, attached in register_diff_method. Unlike the NumPy-style texts
// above, it is a single sentence with no sections.
inline constexpr const char* adjoint_diff = "Adjoint differentiation: exact gradients of expectation values from one forward and one backward sweep of the state vector.";

} // namespace Korvex3::python::docs
